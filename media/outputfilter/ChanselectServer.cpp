// The Chanselect in-process server: one filter template and the registration exports.
#include "ChanselectFilter.h"

CFactoryTemplate g_Templates[] = {
    {u"Chanselect", &CLSID_Chanselect, CChanselectFilter::CreateInstance, nullptr,
     &g_sudChanselect},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
const WCHAR g_ModuleName[] = u"Chanselect.dll";

extern "C" {

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
}
