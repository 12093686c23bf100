// netpanel: the network configuration notebook. This header holds what the notebook program and
// its configuration-file core share: the configuration record, the system facts and the save.
#pragma once

#include "halo/doscalls.h"
#include "halo/hvwin.h"

#include <string>

// ---------------------------------------------------------------------------------------------
// The configuration record edited by the host-name page.
#define HOSTNAME_MAX 75

struct SERVICES_TYPE {
    BYTE new_hostname; // the host name was changed on the page
    char hostname[HOSTNAME_MAX + 1];
    BYTE new_display;               // not used
    char display[HOSTNAME_MAX + 1]; // suffix of the DISPLAY setting from its first ':'
};

struct TCP_DATA {
    SERVICES_TYPE *services;
};

extern TCP_DATA *tcp_data;

// ---------------------------------------------------------------------------------------------
// System facts (filled at start; tests set them directly).
extern char chBootDrive;                // 'A'..'Z'
extern char etc_directory[CCHMAXPATH];  // value of ETC
extern char bin_directory[CCHMAXPATH];  // where the TCP/IP programs are, or empty
extern char base_directory[CCHMAXPATH]; // the TCP/IP base directory, or empty
extern BOOL apps_installed, tiv_installed, nfs_installed;

// ---------------------------------------------------------------------------------------------
// The questions and beeps of the configuration code go through this seam, so that the save can
// be driven without a desktop. The default shows HaloView message boxes and beeps.
struct CFG_UI {
    void *ctx;
    ULONG (*message_box)(void *ctx, HWND owner, PCSZ text, PCSZ title, ULONG style);
    void (*beep)(void *ctx, ULONG frequency, ULONG duration);
};
extern CFG_UI *cfg_ui;
extern CFG_UI cfg_default_ui;
std::string cfg_format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
ULONG cfg_message(HWND owner, const std::string &text, PCSZ title, ULONG style);
void cfg_beep(ULONG frequency, ULONG duration);

// ---------------------------------------------------------------------------------------------
// Reading (wrencini).
void init_services(SERVICES_TYPE *data);
void read_config_file(HWND owner, TCP_DATA *data);
void cfg_init_tcpip_data(HWND owner, PCSZ path);
void free_tcpip_data(void);
void cfg_services_init_working_services(const TCP_DATA *data, SERVICES_TYPE *working);

// Takes the host-name field's text into the record. FALSE (after telling the user) when the
// text holds blanks or control characters; the record is then left as it was.
BOOL cfg_retain_hostname(HWND owner, SERVICES_TYPE *services, PCSZ text);

// ---------------------------------------------------------------------------------------------
// File utilities (wrenutil).
void normalize_line(std::string &line);
// The end of the line that starts at pos: CR LF, a lone LF or a lone CR ends a line (or the
// text's end does); *next is where the next line starts.
size_t cfg_line_end(const std::string &text, size_t pos, size_t *next);
// The text with every control byte (and DEL) shown as \xHH, for a message box: a box shows a
// C string, so a NUL from a file would cut the rest of the question away.
std::string cfg_escaped(const std::string &text);
// Reads a whole file; FALSE (with the error) when it cannot be opened or read.
BOOL cfg_read_file(const std::string &path, std::string &out, APIRET *error);
// The retry question for a file that cannot be opened, created or moved (MBID_YES, _NO or
// _CANCEL), and the notice that the data were not saved.
ULONG cfg_ask_file_problem(HWND owner, const std::string &path, APIRET rc);
void cfg_tell_not_saved(HWND owner, PCSZ description);
// The path of the system configuration file and the backup pattern, on the boot drive.
std::string cfg_system_file(void);
std::string cfg_backup_pattern(void);
// Turns the pattern "...CONFIG.BK*" into the next backup name, rotating the backups when the
// ninth exists. FALSE when the user chose to go on without a backup.
BOOL get_backup_file_name(HWND owner, std::string &pattern);

// Results of the file writers.
#define CFG_WRITE_OK 0
#define CFG_WRITE_NOT_SAVED (-1) // the user declined; the file is as it was
#define CFG_WRITE_CANCELLED (-2) // the user wants back to the notebook; the file is as it was

// Replaces `path` with `content`: the content is written to "<path>.new" (every write and the
// close checked), the old file is moved to the next backup name of `pattern` (or out of the
// way, when pattern is NULL or no backup is kept) and the new file moved into place. On any
// failure the old file is put back; a declined or failed save leaves it byte-identical.
int cfg_replace_file(HWND owner, PCSZ description, const std::string &path,
                     const std::string &content, PCSZ pattern);

// ---------------------------------------------------------------------------------------------
// Writing (wrencwri) and the adapter profile (wreninlm).
// The new SYSTEM.CFG made from the old one; asks about extra statements.
std::string cfg_build_config(HWND owner, const std::string &old, const SERVICES_TYPE *data);
int write_config_file(HWND owner, TCP_DATA *data);
int write_temp_config_file(HWND owner, PCSZ base, TCP_DATA *data);
std::string cfg_temp_config_path(PCSZ base);

// The save step. CFG_WRITE_CANCELLED when the user chose to return to the notebook; the
// adapter profile is written only once the host name has been saved.
int cfg_write_tcpip_data(HWND owner, PCSZ base);

std::string cfg_zolini_path(PCSZ etc);
BOOL cfg_update_zolini(PCSZ etc, PCSZ hostname);
BOOL SetZolini(HINI profile, PCSZ prefix, PCSZ key, PCSZ value);
