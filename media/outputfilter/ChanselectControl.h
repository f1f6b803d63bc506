#pragma once
// The audio output selection filter's class and control interface, for whoever drives it.
#include "ce/unknown.h"

// {068511C1-AEEC-4683-8D84-327C7D9FAA44}
inline constexpr CLSID CLSID_Chanselect{
    0x068511C1, 0xAEEC, 0x4683, {0x8D, 0x84, 0x32, 0x7C, 0x7D, 0x9F, 0xAA, 0x44}};
// {293F6F34-E56E-480D-A85A-F1D63D2661CE}
inline constexpr IID IID_IChanselectControl{
    0x293F6F34, 0xE56E, 0x480D, {0xA8, 0x5A, 0xF1, 0xD6, 0x3D, 0x26, 0x61, 0xCE}};

// The speaker pair the filter's output type names: 1 front centre and low frequency,
// 2 back left and right, 4 left and right of centre, anything else front left and right.
struct IChanselectControl : IUnknown {
    virtual HRESULT GetSelection(int* selection) = 0;
    // Any value; the next sample carries the new type.
    virtual HRESULT SetSelection(int selection) = 0;

protected:
    ~IChanselectControl() = default;
};

HU_COM_INTERFACE(IChanselectControl, IUnknown, IID_IChanselectControl);
