// Resource ids of the settings dialog, shared by quillmere.rc and its code.
#pragma once

#define QM_IDD_SETTINGS 100
#define QM_IDC_BUILT_IN 1001
#define QM_IDC_GIF_FILE 1002
#define QM_IDC_GIF_PATH 1003
#define QM_IDC_BROWSE 1004
