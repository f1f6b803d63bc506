// Self-registration of a filter server's templates: the class and its mapper entry.
#include "ce/combase.h"
#include "ce/filter_mapper.h"

HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
    HRESULT result = S_OK;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        HRESULT hr;
        if (bRegister) {
            hr = ce::com::register_inproc_server(*t.m_ClsID, t.m_Name ? t.m_Name : u"",
                                                 g_ModuleName, u"Both");
            if (SUCCEEDED(hr) && t.m_pAMovieSetup_Filter)
                hr = ce::com::register_filter(filter_entry_from_setup(*t.m_pAMovieSetup_Filter));
        } else {
            hr = ce::com::unregister_server(*t.m_ClsID);
        }
        if (t.m_lpfnInit) t.m_lpfnInit(bRegister, t.m_ClsID);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}
