// Reference counting and QueryInterface of objects built on ce::com::Object.
#include <gtest/gtest.h>

#include "ce/com_object.h"
#include "ce/stream.h"
#include "comtest_interface.h"

namespace {

// An object with two interfaces, one of which extends another.
class Both final : public ce::com::Object<IStream, IComTestCounter> {
public:
    explicit Both(bool* destroyed) : destroyed_(destroyed) {}
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    int Next() override { return 7; }
    int LiveObjects() override { return 1; }

private:
    ~Both() override { *destroyed_ = true; }
    bool* destroyed_;
};

TEST(ComObject, AnswersListedInterfacesAndTheInterfacesTheyExtend) {
    bool destroyed = false;
    auto obj = ce::com::make<Both>(&destroyed);
    ASSERT_TRUE(obj);
    for (const IID* iid :
         {&IID_IUnknown, &IID_IStream, &IID_ISequentialStream, &IID_IComTestCounter}) {
        void* p = nullptr;
        EXPECT_EQ(obj->QueryInterface(*iid, &p), S_OK);
        ASSERT_NE(p, nullptr);
        static_cast<IUnknown*>(p)->Release();
    }
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(obj->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(obj->QueryInterface(IID_IStream, nullptr), E_POINTER);
}

TEST(ComObject, IUnknownGivesOneIdentityFromEveryInterface) {
    bool destroyed = false;
    auto obj = ce::com::make<Both>(&destroyed);
    auto counter = obj.as<IComTestCounter>();
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->Next(), 7);
    auto a = obj.as<IUnknown>();
    auto b = counter.as<IUnknown>();
    EXPECT_EQ(a.get(), b.get());
}

TEST(ComObject, LastReleaseDestroysTheObject) {
    bool destroyed = false;
    IStream* raw = nullptr;
    {
        auto obj = ce::com::make<Both>(&destroyed);
        raw = obj.get();
        EXPECT_EQ(raw->AddRef(), 2u);
    }
    EXPECT_FALSE(destroyed) << "the raw reference still holds it";
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

}  // namespace
