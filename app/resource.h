// Resource identifiers of the program.
#pragma once
#define IDD_SETUP_DIALOG 102
#define IDI_SETUP 128
#define IDB_BANNER 133
#define IDC_BANNER 1000
#define IDC_TEXT 1001
// Both start buttons have their own id; the face chosen by FaceForRunMode pairs them.
#define IDC_BTN_INSTALL 1002
#define IDC_BTN_CANCEL 1003
#define IDC_BTN_UNINSTALL 1004
#define IDC_BTN_FINISH 1005
#define IDC_PROGRESS 1008
