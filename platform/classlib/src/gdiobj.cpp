// GDI object wrappers.
#include "ce/afxdc.h"
#include "maps.h"

using ce::afx::TempMaps;

HGDIOBJ CGdiObject::GetSafeHandle() const {
    const CGdiObject* self = this;
    asm("" : "+r"(self));  // see CWnd::GetSafeHwnd
    return self ? self->m_hObject : nullptr;
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object) return FALSE;
    DeleteObject();
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    return ::DeleteObject(Detach());
}

CFont* CFont::FromHandle(HFONT font) {
    return TempMaps::mine().object<CFont>(font);
}
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    return TempMaps::mine().object<CBitmap>(bitmap);
}
CBrush* CBrush::FromHandle(HBRUSH brush) {
    return TempMaps::mine().object<CBrush>(brush);
}
CPen* CPen::FromHandle(HPEN pen) {
    return TempMaps::mine().object<CPen>(pen);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) {
    return Attach(::CreateFontIndirectW(font));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}
