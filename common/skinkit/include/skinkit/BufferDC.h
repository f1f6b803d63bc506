#pragma once
// Off-screen drawing: a memory DC with a bitmap of its own. Every skinned window of an
// application composes into the one full-screen buffer g_BufferDC and copies it to the
// screen in one blit; short-lived local buffers compose single elements.
#include "ce/gdi.h"
#include "ce/types.h"

class CBufferDC {
public:
    CBufferDC() = default;
    ~CBufferDC();
    CBufferDC(const CBufferDC&) = delete;
    CBufferDC& operator=(const CBufferDC&) = delete;

    // Creates the DC and a cx x cy bitmap compatible with hCompatible (null: the screen).
    // 0 and nothing changed when the buffer was created before.
    BOOL Create(HDC hCompatible, int cx, int cy);
    BOOL IsCreated() const { return m_bCreated != 0; }

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    HBITMAP GetBitmap() const { return m_bitmap; }

private:
    HDC m_hDC = nullptr;
    HBITMAP m_bitmap = nullptr;
    BYTE m_bCreated = 0;
    HGDIOBJ m_hOldBitmap = nullptr;
};

// The application's 800 x 480 back buffer, created by the first CBrowserWnd::SetInfo.
extern CBufferDC g_BufferDC;
