// COM start-up and object creation: built-in classes and registered in-process servers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "ce/com.h"
#include "ce/registry.h"
#include "comtest_interface.h"

namespace {

using ce::com::ComPtr;

constexpr CLSID kBuiltin{0x1B2C3D4E, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kUnknownClass{0x1B2C3D4E, 0x0001, 0x0002, {9, 9, 9, 9, 9, 9, 9, 9}};

constexpr auto create_plain = create_fixed_counter<42>;

struct ComScope {
    ComScope() { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    ~ComScope() { CoUninitialize(); }
};

TEST(ComInit, CountsPerThreadAndKeepsTheFirstModel) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "fully uninitialised";
    CoUninitialize();
}

TEST(ComCreate, NeedsComInitialisedSomewhereInTheProcess) {
    ce::com::register_builtin_class(kBuiltin, create_plain);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestCounter, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);

    // A worker thread without its own CoInitializeEx joins the process's apartment.
    ComScope com;
    HRESULT hr = E_FAIL;
    std::thread([&] {
        ComPtr<IComTestCounter> c;
        hr = CoCreateInstance(kBuiltin, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestCounter,
                              c.put_void());
    }).join();
    EXPECT_EQ(hr, S_OK);
}

TEST(ComCreate, BuiltinClassNeedsNoRegistryEntry) {
    ce::com::register_builtin_class(kBuiltin, create_plain);
    ComScope com;
    ComPtr<IComTestCounter> c;
    ASSERT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestCounter,
                               c.put_void()),
              S_OK);
    EXPECT_EQ(c->Next(), 42);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(kBuiltin, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    ComPtr<IUnknown> u;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, u.put_void()), S_OK);
    EXPECT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, u.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST(ComCreate, UnregisteredClassIsRefused) {
    ComScope com;
    ComPtr<IUnknown> u;
    EXPECT_EQ(
        CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, u.put_void()),
        REGDB_E_CLASSNOTREG);
}

bool deferred_library_loaded() {
    void* lib = dlopen("libcomtest_deferred.so", RTLD_LAZY | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

TEST(ComCreate, ADeferredLibraryLoadsAtTheFirstClassItServesAndNotBefore) {
    ce::com::defer_builtin_library(u"no_such_library.dll");
    ce::com::defer_builtin_library(u"comtest_deferred.dll");
    ComScope com;
    ce::com::register_builtin_class(kBuiltin, create_plain);
    ComPtr<IComTestCounter> c;
    ASSERT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_INPROC_SERVER, IID_IComTestCounter,
                               c.put_void()),
              S_OK);
    EXPECT_FALSE(deferred_library_loaded()) << "a class the process has needs no load";

    ASSERT_EQ(CoCreateInstance(CLSID_ComTestDeferred, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IComTestCounter, c.put_void()),
              S_OK);
    EXPECT_TRUE(deferred_library_loaded());
    EXPECT_EQ(c->Next(), 7);
    // The library that is missing leaves its classes missing, and is tried once.
    ComPtr<IUnknown> u;
    EXPECT_EQ(
        CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, u.put_void()),
        REGDB_E_CLASSNOTREG);
}

TEST(ComCreate, TheMapperListsTheFiltersOfADeferredLibrary) {
    ce::com::defer_builtin_library(u"comtest_deferred.dll");
    ComScope com;
    EXPECT_FALSE(deferred_library_loaded());
    auto filter = ce::com::find_filter(CLSID_ComTestDeferredFilter);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->name, u"Deferred filter");
}

TEST(ComCreate, SelfRegisteredServerIsLoadedAndServes) {
    ComScope com;
    ASSERT_EQ(ce::com::register_server_module(u"ComTest.dll"), S_OK);

    // The registration the server wrote.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                            u"CLSID\\{6D1B7A10-44C2-4E0B-9A51-0F3C217E8801}\\InprocServer32", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    WCHAR buf[64] = {};
    DWORD size = sizeof buf;
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf), u"ComTest.dll");
    RegCloseKey(key);

    ComPtr<IComTestCounter> a, b;
    ASSERT_EQ(CoCreateInstance(CLSID_ComTestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IComTestCounter, a.put_void()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_ComTestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IComTestCounter, b.put_void()),
              S_OK);
    EXPECT_EQ(a->Next(), 1);
    EXPECT_EQ(a->Next(), 2);
    EXPECT_EQ(b->Next(), 1) << "each object keeps its own state";
    EXPECT_EQ(a->LiveObjects(), 2);
    b.reset();
    EXPECT_EQ(a->LiveObjects(), 1);

    ComPtr<IUnknown> u;
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestCounter, a.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               u.put_void()),
              CLASS_E_NOAGGREGATION);

    ASSERT_EQ(ce::com::register_server_module(u"ComTest.dll", true), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IComTestCounter, u.put_void()),
              REGDB_E_CLASSNOTREG);
}

TEST(ComCreate, BrokenRegistrationsFailCleanly) {
    ComScope com;
    // A library that does not exist, and a real server asked for a class it does not serve.
    ASSERT_EQ(ce::com::register_inproc_server(kUnknownClass, u"Missing", u"NoSuchServer.dll"),
              S_OK);
    ComPtr<IUnknown> u;
    EXPECT_EQ(
        CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, u.put_void()),
        HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    ASSERT_EQ(ce::com::register_inproc_server(kUnknownClass, u"Wrong", u"ComTest.dll"), S_OK);
    EXPECT_EQ(
        CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, u.put_void()),
        CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(ce::com::register_server_module(u"NoSuchServer.dll"),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
}

}  // namespace
