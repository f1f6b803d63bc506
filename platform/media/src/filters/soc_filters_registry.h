#pragma once
// How the SoC's filters become built-in classes (and, with a mapper entry, candidates of
// intelligent connect).
#include "ce/combase.h"
#include "ce/filter_mapper.h"
#include "ce/objbase.h"

namespace ce::media {

// A CreateFunction over a base-class constructor function.
template <CUnknown* (*New)(LPUNKNOWN, HRESULT*)>
HRESULT create_soc(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    CUnknown* object = New(nullptr, &hr);
    if (!object) return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

// The constructor function of a filter class that takes no arguments.
template <class T>
CUnknown* new_soc(LPUNKNOWN, HRESULT* phr) {
    if (phr) *phr = S_OK;
    return new T;
}

inline void register_soc_class(REFCLSID clsid, com::CreateFunction create) {
    com::register_builtin_class(clsid, create);
}

// Each filter file's registration; register_soc_filters calls them all once.
void register_demux();
void register_decoders();
void register_audio_renderer();
void register_video_renderer();
void register_soc_filters();

}  // namespace ce::media
