#include "skinkit/BufferDC.h"

CBufferDC g_BufferDC;

CBufferDC::~CBufferDC() {
    if (m_bCreated && m_hDC) SelectObject(m_hDC, m_hOldBitmap);
    if (m_bitmap) DeleteObject(m_bitmap);
    if (m_hDC) DeleteDC(m_hDC);
}

BOOL CBufferDC::Create(HDC hCompatible, int cx, int cy) {
    if (m_bCreated) return FALSE;
    m_hDC = CreateCompatibleDC(hCompatible);
    m_bitmap = CreateCompatibleBitmap(hCompatible ? hCompatible : m_hDC, cx, cy);
    if (m_hDC && m_bitmap) m_hOldBitmap = SelectObject(m_hDC, m_bitmap);
    // A failed creation leaves a buffer whose draws have no effect.
    m_bCreated = 1;
    return TRUE;
}
