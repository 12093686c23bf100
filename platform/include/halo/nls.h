// HaloOS national-language services: code pages, country information, the double-byte
// environment, and the interface of the optional input-method module.
// DosQueryCp and DosQueryDBCSEnv are declared with the kernel (doscalls.h).
#pragma once

#include "halo/doscalls.h"

extern "C" {

struct COUNTRYINFO {
    ULONG country;
    ULONG codepage;
    ULONG fsDateFmt; // 0 mm-dd-yy, 1 dd-mm-yy, 2 yy-mm-dd
    CHAR szCurrency[5];
    CHAR szThousandsSeparator[2];
    CHAR szDecimal[2];
    CHAR szDateSeparator[2];
    CHAR szTimeSeparator[2];
    UCHAR fsCurrencyFmt;
    UCHAR cDecimalPlace;
    UCHAR fsTimeFmt; // 0 12-hour, 1 24-hour
    USHORT abReserved1[2];
    CHAR szDataSeparator[2];
    USHORT abReserved2[5];
};
typedef COUNTRYINFO *PCOUNTRYINFO;

// The facts of country 1 (United States) in code page 850 whatever is asked for a country of
// 0 or 1; another country gives ERROR_NLS_NO_COUNTRY_FILE (chosen: the host has no country
// tables). *pcbActual receives the bytes written.
#define ERROR_NLS_NO_COUNTRY_FILE 37 // chosen
APIRET APIENTRY DosQueryCtryInfo(ULONG cb, PCOUNTRYCODE pcc, PCOUNTRYINFO pci, PULONG pcbActual);

// The input-method module (found by name with DosLoadModule, its entries with
// DosQueryProcAddr by the names "WINDBCSIMECONTROL" and "WINDBCSMODECONTROL").
// WinDBCSIMEControl(hab, frame, request, record, value) with an 8-byte record whose first two
// 16-bit words are its length fields; WinDBCSModeControl(hab, window, request, type, mode).
struct IMECTL {
    USHORT lenIMEMODE;
    USHORT fIMEMode;
    USHORT hIME;
    USHORT hModIME;
};
typedef IMECTL *PIMECTL;
typedef ULONG(APIENTRY *PFNWINDBCSIMECONTROL)(HAB hab, HWND hwndFrame, ULONG ulRequest,
                                              PIMECTL pIMECtl, ULONG ulValue);
typedef ULONG(APIENTRY *PFNWINDBCSMODECONTROL)(HAB hab, HWND hwnd, ULONG ulRequest, ULONG ulType,
                                               PULONG pulMode);
#define DBE_IMCTL_QUERY 1
#define DBE_IMCTL_SET 2
#define DBE_IMCTL_NOTIMEMODE 0x0010
#define DBE_MCTL_QUERY 1
#define DBE_MCTL_SET 2
#define DBE_MCTL_INPUTMODEREQUEST 0x0001
#define DBE_MCTL_ROMAN 0x0020
#define DBE_MCTL_NOROMAN 0x0040
#define VK_DBE_ROMAN 0x86 // the virtual key that switches romaji conversion

} // extern "C"
