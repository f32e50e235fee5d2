#pragma once
// Numbers of the wizard's resources and controls.

// Dialog templates of the five pages.
#define IDD_WIZSTART 132
#define IDD_WIZCHOOSEORG 133
#define IDD_WIZCHOOSEPATCH 134
#define IDD_WIZCHOOSENEWFILE 135
#define IDD_WIZAPPLYPATCH 136

// Bitmap; the icon is IDR_MAINFRAME of the platform's dialog_template.h.
#define IDB_WIZARD 133

// String table; the title is AFX_IDS_APP_TITLE of the platform's cstring.h.
#define IDS_PATCH_FILTER 1
#define IDS_NEWFILE_FILTER 2
#define IDS_NEWFILE_NAME 3
#define IDS_ORIGINAL_FILTER 4

// Controls.
#define IDC_PROGRESS 1017
#define IDC_STATUS 1019
#define IDC_PATH 1020
#define IDC_BROWSE 1022
#define IDC_ORIGINAL_FILE 1025
#define IDC_PATCH_FILE 1026
#define IDC_NEW_FILE 1027
