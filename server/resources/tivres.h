// Identifiers of the resource module TIVRES beside those the server names itself.
#pragma once

#include "halo/doscalls.h"
#include "halo/helpmgr.h"
#include "halo/hvwin.h"

// Dialogs.
constexpr ULONG IDD_NOTEBOOK = 300;
constexpr ULONG IDD_INITIAL_SETTINGS = 301;
constexpr ULONG IDD_SETTINGS_PAGE = 302;
constexpr ULONG IDD_ABOUT_SMALL = 5000;
constexpr ULONG IDD_ABOUT_1024 = 5001;
constexpr ULONG IDD_ABOUT_LARGE = 5002;

// Controls of the notebook dialog and of its pages.
constexpr ULONG IDC_NOTEBOOK = 310;
constexpr ULONG IDC_HELP = 311;
constexpr ULONG IDC_PAGE_TITLE = 320;
constexpr ULONG IDC_LABEL_FIRST = 330; // one label and one entry field per row of a page
constexpr ULONG IDC_ENTRY_FIRST = 350;
constexpr int SettingsPageRows = 7;

// Help: the table, its subtables and panels.
constexpr ULONG IDH_TABLE = 3000;
constexpr ULONG IDH_CONTROL = 3001;
constexpr ULONG IDH_NOTEBOOK = 3002;
