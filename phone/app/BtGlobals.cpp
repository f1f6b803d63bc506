// The program's global objects, in the order they are built (and destroyed in reverse).
#include "BtScreens.h"
#include "BtSkin.h"

CBrowserWnd g_wndDial, g_wndMain;
cHomeWnd g_MainScreen;
cPBWnd g_PBWnd;
cSetupWnd g_SetupWnd;
cPopup g_Popup;
cMusicWnd g_MusicWnd;
cDialWnd g_DialWnd;
cRedialPopup g_RedialPopup;
CBrowserWnd g_wndMusic, g_wndPB, g_wndPopup, g_wndRedial, g_wndSetup;
CSkinDraw g_SkinDraw(BluetoothSkinTable(), u"\\ZAL\\System\\IMG_0\\%s");
