#pragma once
// One owning pointer for the GStreamer objects the graph holds. adopt() takes a reference
// the caller was handed (a "transfer full" return); borrow() adds one to a pointer the
// caller may only look at. Floating references are sunk when adopted, so an element made
// and adopted is owned exactly once.
#include <gst/gst.h>

#include <type_traits>
#include <utility>

namespace ce::media::gst {

template <class T>
struct RefTraits {
    // Sinks a floating reference; a reference handed over (not floating) is kept as it is.
    static void ref(T* p) {
        if (g_object_is_floating(p)) gst_object_ref_sink(p);
    }
    static void ref_borrowed(T* p) { gst_object_ref(p); }
    static void unref(T* p) { gst_object_unref(p); }
};

// Caps, buffers, samples, messages, events and queries are mini objects: never floating.
struct MiniObjectTraits {
    static void ref(void*) {}
    static void ref_borrowed(void* p) { gst_mini_object_ref(GST_MINI_OBJECT_CAST(p)); }
    static void unref(void* p) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
};
template <>
struct RefTraits<GstCaps> : MiniObjectTraits {};
template <>
struct RefTraits<GstBuffer> : MiniObjectTraits {};
template <>
struct RefTraits<GstSample> : MiniObjectTraits {};
template <>
struct RefTraits<GstMessage> : MiniObjectTraits {};
template <>
struct RefTraits<GstEvent> : MiniObjectTraits {};
template <>
struct RefTraits<GstQuery> : MiniObjectTraits {};

template <class T>
class GRef {
public:
    GRef() = default;
    GRef(std::nullptr_t) {}
    GRef(const GRef& o) : p_(o.p_) {
        if (p_) RefTraits<T>::ref_borrowed(p_);
    }
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GRef() { reset(); }

    // A reference the caller owns (floating ones are sunk).
    static GRef adopt(T* p) {
        GRef r;
        r.p_ = p;
        if (p) RefTraits<T>::ref(p);
        return r;
    }
    // A pointer the caller does not own: a reference of our own is added.
    static GRef borrow(T* p) {
        GRef r;
        r.p_ = p;
        if (p) RefTraits<T>::ref_borrowed(p);
        return r;
    }

    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) RefTraits<T>::unref(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

}  // namespace ce::media::gst
