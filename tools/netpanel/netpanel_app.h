// The netpanel program: the notebook frame, the page modules, the host-name page, the closing
// dialog and help.
#pragma once

#include "netpanel.h"

#include "halo/helpmgr.h"

// Resource ids.
#define IDD_FRAME 100
#define IDD_FRAME_SMALL 150
#define IDD_FRAME_LARGE 151
#define IDC_NOTEBOOK 800
#define IDD_CLOSE 12544
#define IDD_CLOSE_SMALL 12545
#define IDD_HOSTPAGE 144
#define IDD_HOSTPAGE_KOR 20488
#define IDM_EMPTY 1
#define IDM_EDIT 2
#define IDA_EDIT 2
#define IDH_TABLE 1
#define IDH_HOSTPAGE 600

// Closing dialog buttons; the dismiss value tells the choice.
#define DID_SAVE 28
#define DID_DISCARD 1
#define DID_BACK 29

// Host-name page controls.
#define IDC_HOSTNAME 154
#define IDC_HOSTNAME_LABEL 145
#define IDC_HOSTNAME_TEXT1 155
#define IDC_HOSTNAME_TEXT2 156
#define IDC_ADD 22
#define IDC_CHANGE 23
#define IDC_REMOVE 24
#define IDC_DEFAULTS 25
#define IDC_UNDO 26
#define IDC_HELP 14

// Private messages of the page-module contract.
#define NP_PAGE_SHOWN 0x100A
#define NP_PAGE_LEFT 0x1014
#define NP_DISCARDED 0x101E
#define NP_QUERY_KEEP_OPEN 0x1028
#define NP_PREPARE_CLOSE 0x102D

#define HELPLIB_SIZE 256
#define MAX_MODULE_PAGES 10

// The page enumerator, ordinal 1 of each page module.
typedef ULONG(APIENTRY *PFNPAGEENUM)(ULONG previous, PSZ *ppszTabText, PFNWP *ppfnDlgProc,
                                     PSZ *ppszHelpLib);

enum { MOD_STK, MOD_APP, MOD_X25, MOD_NFS, MOD_TIV, MOD_COUNT };

struct PAGE_MODULE {
    const char *name;
    HMODULE hmod;
    ULONG ulPageId[MAX_MODULE_PAGES];
    HWND hwndPage[MAX_MODULE_PAGES];
    ULONG cPages;
};

extern HAB hab;
extern HMQ hmq;
extern HWND hwndFrame;
extern ULONG menuindex;
extern HWND hwndHelpInstance;
extern BOOL created_help;
extern PSZ HelpLib;
extern BOOL kor_display;
extern BOOL closing;
extern PAGE_MODULE page_modules[MOD_COUNT];
extern ULONG ulPageHostId;
extern HWND hwndPageHost;
extern BOOL host_installed;
extern BOOL host_page_shown; // set when the host-name page becomes the top page

extern const HALOMODULETABLE netpanel_resources;

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG select_menu(void);
MRESULT EXPENTRY cfg_close_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG CreateHelp(void);
void DestroyHelpInstance(void);
void center_dialog_box(HWND hwnd);
void get_general_info(void);
void derive_directories(void);

MRESULT EXPENTRY cfg_services_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY check_no_space_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void cfg_services_init_proc(HWND page, PVOID ignored, SERVICES_TYPE *working);
ULONG cfg_services_retain_proc(HWND page, SERVICES_TYPE *services);
