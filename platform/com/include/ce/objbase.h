#pragma once
// COM start-up, object creation from registered in-process servers, task memory, and the
// registration helpers that in-process servers use in DllRegisterServer.
//
// A server is registered under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default
// value names a library that LoadLibraryW finds ("Chanselect.dll", "\ZAL\System\x.dll");
// its export DllGetClassObject gives the class factory. Classes built into the platform
// (the imaging factory) are served in process and need no registry entry.
#include <string_view>

#include "ce/guid.h"
#include "ce/unknown.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC | CLSCTX_LOCAL_SERVER)

#define E_PENDING (static_cast<HRESULT>(0x8000000Au))
#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106u))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define CLASS_E_CLASSNOTAVAILABLE (static_cast<HRESULT>(0x80040111u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define SELFREG_E_CLASS (static_cast<HRESULT>(0x80040201u))
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0u))
#define CO_E_ERRORINDLL (static_cast<HRESULT>(0x800401F9u))

// Per thread: S_OK the first time, S_FALSE again (each needs its CoUninitialize),
// RPC_E_CHANGED_MODE for the other model.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// Needs COM initialised on some thread of the process (the others join its apartment).
// Only in-process servers exist; other contexts give REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);

LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// The exports an in-process server library offers.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllCanUnloadNow = HRESULT (*)();

namespace ce::com {

// A class the process serves itself. `create` makes an object and hands out riid.
using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
void register_builtin_class(REFCLSID clsid, CreateFunction create);

// A library of built-in classes that the process loads only when it first asks for a class
// it has not got, or for the list of its built-in filters: the library's classes register
// themselves as it loads, so it and the host libraries under it stay out of the start.
void defer_builtin_library(std::u16string_view library);

// For DllRegisterServer: CLSID\{clsid} (default value `name`) with InprocServer32 naming
// `module` and its ThreadingModel. SELFREG_E_CLASS when the registry refuses.
HRESULT register_inproc_server(REFCLSID clsid, std::u16string_view name, std::u16string_view module,
                               std::u16string_view threading_model = u"Both");
// For DllUnregisterServer: removes CLSID\{clsid} and everything below it.
HRESULT unregister_server(REFCLSID clsid);
// What the unit's registration tool does: loads `module` and calls its DllRegisterServer
// (or DllUnregisterServer).
HRESULT register_server_module(LPCWSTR module, bool unregister = false);

}  // namespace ce::com
