#pragma once
// Reference counting for the platform's own COM objects, and a smart pointer for holding
// interfaces. An object derives from ce::com::Object<I1, I2, ...>; QueryInterface answers
// each listed interface and the interfaces they extend; the last Release deletes it.
#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "ce/unknown.h"

namespace ce::com {

namespace detail {

// Walks I, its base, its base's base... up to IUnknown.
template <class I>
bool extends(REFIID riid) {
    if (IsEqualIID(riid, InterfaceTraits<I>::iid)) return true;
    using Base = typename InterfaceTraits<I>::Base;
    if constexpr (std::is_void_v<Base>)
        return false;
    else
        return extends<Base>(riid);
}

template <class Self, class First, class... Rest>
void* find_interface(Self* self, REFIID riid) {
    if (extends<First>(riid)) return static_cast<First*>(self);
    if constexpr (sizeof...(Rest) > 0)
        return find_interface<Self, Rest...>(self, riid);
    else
        return nullptr;
}

}  // namespace detail

template <class... Interfaces>
class Object : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0);

public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = detail::find_interface<Object, Interfaces...>(this, riid);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Object() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// Holds one reference; copies add one, destruction releases it.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T* p, bool add_ref = true) : p_(p) {
        if (p_ && add_ref) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* p) { return ComPtr(p, false); }

    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: releases what is held, then gives the slot.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // Hands the reference to the caller.
    T* detach() { return std::exchange(p_, nullptr); }

    template <class I>
    ComPtr<I> as() const {
        ComPtr<I> out;
        if (p_) p_->QueryInterface(InterfaceTraits<I>::iid, out.put_void());
        return out;
    }

private:
    T* p_ = nullptr;
};

// A new object with one reference, or empty when memory runs out.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
    return ComPtr<T>::adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

// Gives out an interface of `object` through a void** out parameter, as QueryInterface does.
template <class T>
HRESULT hand_out(const ComPtr<T>& object, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!object) return E_OUTOFMEMORY;
    return object->QueryInterface(riid, ppv);
}

}  // namespace ce::com
