#pragma once
// Command and window ids of the class library that programs name.
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141
#define AFX_IDW_PANE_FIRST 0xE900
