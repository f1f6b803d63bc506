/*
 * Draws pictures from a table of skin records, which a negative ID ends, and text in a font made
 * for each draw. LoadImages only checks which files exist; FindImage, through which the draws by
 * ID pass, decodes a picture on first request and keeps its handle in the table record. Most
 * drawing overloads then end in Blt, where one shared transparency setting chooses between a
 * colour-keyed copy and a plain one. Until LoadImages has run no file is decoded, so a draw by ID
 * shows nothing unless its record was given a bitmap by hand.
 */
#include "skinkit/MyImgList.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ce/debug.h"
#include "ce/format.h"
#include "ce/storage.h"
#include "KitDC.h"

using skinkit::BitmapSize;
using skinkit::SelectedBitmap;

namespace {

constexpr WCHAR kTextFace[] = u"\uad74\ub9bc";  // the kit's plain text face
// A table of at least twice this many files is looked up on three threads.
constexpr size_t kLookupsPerThread = 16;

}  // namespace

CMyImgList::CMyImgList(T_SKIN_IMAGE* pTable, LPCWSTR pszRootFormat, LPCWSTR pszErrorLine)
    : m_pTable(pTable), m_pszRootFormat(pszRootFormat), m_pszErrorLine(pszErrorLine) {
    // A handle left over in the table would be taken for one given by hand, and Decode would keep
    // it.
    for (T_SKIN_IMAGE* p = m_pTable; p && p->nID >= 0; ++p) p->hBitmap = nullptr;
}

CMyImgList::~CMyImgList() {
    ReleaseImages();
    // With no DC there is nothing to select back; only the font itself is deleted.
    ReleaseTextFont(nullptr);
}

// A table's images are decoded when a screen first asks for them: a program's table holds
// every picture of every screen, and decoding them all held its first frame back. A file
// that is not there is still reported when the table loads.
BOOL CMyImgList::LoadImages() {
    // A repeated call keeps what is loaded; ReleaseImages has to run before the table can be
    // loaded again.
    if (m_bLoaded) return FALSE;
    size_t count = 0;
    for (T_SKIN_IMAGE* p = m_pTable; p && p->nID >= 0; ++p) ++count;
    // A once_flag cannot be reset, so each load makes new ones; that lets a picture be decoded
    // again after a release.
    m_decoded = std::make_unique<std::once_flag[]>(count);
    // The files are looked up on a few threads (a lookup in the unit's file system costs a
    // handful of calls); the missing ones are reported in the table's order.
    std::vector<char> missing(count, 0);
    // The threads take interleaved records: with a step of 3, thread 1 looks up 1, 4, 7 and so on.
    // No two write the same element, and the results are char because the packed bits of a
    // vector<bool> would make neighbouring writes race.
    auto look = [&](size_t from, size_t step) {
        for (size_t i = from; i < count; i += step)
            missing[i] =
                GetFileAttributesW(FullPath(m_pTable[i]).c_str()) == INVALID_FILE_ATTRIBUTES;
    };
    {
        // 31 records are looked up on the calling thread alone; from 32 on, two helpers share the
        // work with it.
        const size_t helpers = count >= kLookupsPerThread * 2 ? 2 : 0;
        // A jthread joins when destroyed, so the end of this block waits for every lookup before
        // the results are read.
        std::vector<std::jthread> threads;
        for (size_t t = 1; t <= helpers; ++t) threads.emplace_back(look, t, helpers + 1);
        look(0, helpers + 1);
    }
    // Shares its indexes with the table and m_decoded; Decode also uses its size as the bound.
    m_missing.assign(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (missing[i]) {
            m_missing[i] = true;
            ReportFailure(m_pTable[i]);
        }
    }
    m_bLoaded = 1;
    return TRUE;
}

namespace {

// The record's path; one without its terminator is cut.
std::u16string TablePath(const T_SKIN_IMAGE& image) {
    size_t n = 0;
    while (n < SKIN_PATH_CHARS - 1 && image.szPath[n]) ++n;
    return std::u16string(image.szPath, n);
}

}  // namespace

std::u16string CMyImgList::FullPath(const T_SKIN_IMAGE& image) const {
    // The root format needs one place for the table's path: "\ZAL\System\IMG_0\%s" with
    // "skinkit\signal.bmp" gives "\ZAL\System\IMG_0\skinkit\signal.bmp".
    return ce::format(m_pszRootFormat, TablePath(image).c_str());
}

void CMyImgList::ReportFailure(const T_SKIN_IMAGE& image) const {
    // The error line is a format too, filled with the path as the table has it, not the full one.
    // A null line turns reporting off.
    if (m_pszErrorLine) NKDbgPrintfW(m_pszErrorLine, TablePath(image).c_str());
}

void CMyImgList::Decode(T_SKIN_IMAGE* p) const {
    if (!m_bLoaded) return;
    // The index comes from the record's position, so p must point into m_pTable.
    auto i = static_cast<size_t>(p - m_pTable);
    // A file found missing at load was reported then and is not tried again until the next load.
    if (i >= m_missing.size() || m_missing[i]) return;
    // Threads asking for the same picture wait here for a single decode. A failed decode counts as
    // done as well, so it is reported once and not repeated by each draw.
    std::call_once(m_decoded[i], [this, p] {
        if (p->hBitmap) return;  // given by hand
        p->hBitmap = SHLoadDIBitmap(FullPath(*p).c_str());
        if (!p->hBitmap) ReportFailure(*p);
    });
}

void CMyImgList::ReleaseImages() {
    if (!m_bLoaded) return;
    for (T_SKIN_IMAGE* p = m_pTable; p && p->nID >= 0; ++p) {
        // Bitmaps given by hand are deleted here too, so a loaded table owns whatever handles it
        // holds.
        if (p->hBitmap) DeleteObject(p->hBitmap);
        p->hBitmap = nullptr;
    }
    m_decoded.reset();
    m_missing.clear();
    m_bLoaded = 0;
}

// The first record with the ID wins if there are duplicates. The record is returned even when its
// picture could not be decoded, so callers that need pixels test hBitmap as well. A negative ID is
// never found, which lets -1 stand for no picture.
T_SKIN_IMAGE* CMyImgList::FindImage(int nID) const {
    for (T_SKIN_IMAGE* p = m_pTable; p && p->nID >= 0; ++p) {
        if (p->nID == nID) {
            Decode(p);
            return p;
        }
    }
    return nullptr;
}

// The handle still belongs to the table and is deleted by ReleaseImages; callers must not delete
// it.
HBITMAP CMyImgList::GetBitmap(int nID) const {
    T_SKIN_IMAGE* p = FindImage(nID);
    return p ? p->hBitmap : nullptr;
}

BOOL CMyImgList::GetImagePos(int nID, int* pX, int* pY) const {
    // Asking for the position also decodes the picture, as any lookup does.
    T_SKIN_IMAGE* p = FindImage(nID);
    if (!p) return FALSE;
    if (pX) *pX = p->nX;
    if (pY) *pY = p->nY;
    return TRUE;
}

// Stays in force for every later draw that goes through Blt, until it is set again.
void CMyImgList::SetTransparent(BOOL bOn, COLORREF crKey) {
    m_bTransparent = bOn;
    m_crTransparent = crKey;
}

void CMyImgList::Blt(HDC hDst, int x, int y, int cx, int cy, HDC hSrc, int sx, int sy,
                     DWORD dwRop) {
    if (m_bTransparent) {
        // Source and target have the same size, so nothing is scaled; dwRop is not used on this
        // path.
        TransparentImage(hDst, x, y, cx, cy, hSrc, sx, sy, cx, cy, m_crTransparent);
    } else {
        BitBlt(hDst, x, y, cx, cy, hSrc, sx, sy, dwRop);
    }
}

void CMyImgList::DrawWhole(HDC hDC, const T_SKIN_IMAGE* pImage, int x, int y, DWORD dwRop) {
    // Accepts a null record so that the overloads can pass the result of FindImage straight in.
    if (!pImage || !pImage->hBitmap) return;
    SIZE size = BitmapSize(pImage->hBitmap);
    SelectedBitmap src(hDC, pImage->hBitmap);
    Blt(hDC, x, y, size.cx, size.cy, src.dc(), 0, 0, dwRop);
}

void CMyImgList::DrawImage(int nID) {
    const T_SKIN_IMAGE* p = FindImage(nID);
    // The test is needed here because the record's position is read before DrawWhole can check for
    // null.
    if (p) DrawWhole(m_hDC, p, p->nX, p->nY, SRCCOPY);
}

void CMyImgList::DrawImage(int nID, int x, int y) {
    DrawWhole(m_hDC, FindImage(nID), x, y, SRCCOPY);
}

void CMyImgList::DrawImage(int nID, int x, int y, DWORD dwRop) {
    DrawWhole(m_hDC, FindImage(nID), x, y, dwRop);
}

void CMyImgList::DrawImage(int nID, int x, int y, int cx, int cy) {
    DrawImage(m_hDC, nID, x, y, cx, cy, 0, 0, SRCCOPY);
}

void CMyImgList::StretchImage(int nID, int x, int y, int cx, int cy) {
    StretchImage(m_hDC, nID, x, y, cx, cy);
}

void CMyImgList::StretchImage(HDC hDC, int nID, int x, int y, int cx, int cy) {
    const T_SKIN_IMAGE* p = FindImage(nID);
    if (!p || !p->hBitmap) return;
    SIZE size = BitmapSize(p->hBitmap);
    SelectedBitmap src(hDC, p->hBitmap);
    // Goes past Blt, so the colour key of SetTransparent has no effect on scaled pictures.
    StretchBlt(hDC, x, y, cx, cy, src.dc(), 0, 0, size.cx, size.cy, SRCCOPY);
}

void CMyImgList::DrawImage(HDC hDC, int nID, int x, int y, int cx, int cy, int sx, int sy,
                           DWORD dwRop) {
    const T_SKIN_IMAGE* p = FindImage(nID);
    if (!p || !p->hBitmap) return;
    SelectedBitmap src(hDC, p->hBitmap);
    Blt(hDC, x, y, cx, cy, src.dc(), sx, sy, dwRop);
}

void CMyImgList::DrawImage(HDC hDC, int nID, int x, int y, DWORD dwRop) {
    DrawWhole(hDC, FindImage(nID), x, y, dwRop);
}

void CMyImgList::DrawImage(HDC hDC, int nID, DWORD dwRop) {
    const T_SKIN_IMAGE* p = FindImage(nID);
    if (p) DrawWhole(hDC, p, p->nX, p->nY, dwRop);
}

void CMyImgList::DrawImageFrame(HDC hDC, int nID, int nFrames, int n, int x, int y, DWORD dwRop) {
    const T_SKIN_IMAGE* p = FindImage(nID);
    if (!p || !p->hBitmap) return;
    if (nFrames < 1) nFrames = 1;  // a strip without a frame count is one picture
    // A -1 in either coordinate replaces both: x = -1 with y = 50 still draws at the table's nX
    // and nY.
    if (x == -1 || y == -1) {
        x = p->nX;
        y = p->nY;
    }
    SIZE size = BitmapSize(p->hBitmap);
    // Frames lie side by side and the division rounds down: a strip 100 wide with 3 frames gives
    // 33 each, so frame 2 starts at 66 and the last column is unused. The caller keeps n between 0
    // and nFrames - 1.
    int frameCX = size.cx / nFrames;
    SelectedBitmap src(hDC, p->hBitmap);
    Blt(hDC, x, y, frameCX, size.cy, src.dc(), frameCX * n, 0, dwRop);
}

void CMyImgList::DrawBitmap(HDC hDC, int x, int y, int cx, int cy, HBITMAP hBitmap, int sx, int sy,
                            DWORD dwRop) {
    if (!hBitmap) return;
    SelectedBitmap src(hDC, hBitmap);
    Blt(hDC, x, y, cx, cy, src.dc(), sx, sy, dwRop);
}

void CMyImgList::CreateTextFont(HDC hDC, int nHeight, BOOL bBold) {
    ReleaseTextFont(hDC);
    m_logFont = LOGFONTW{};
    m_logFont.lfHeight = nHeight;
    m_logFont.lfWeight = bBold ? FW_BOLD : FW_NORMAL;
    m_logFont.lfCharSet = DEFAULT_CHARSET;
    std::memcpy(m_logFont.lfFaceName, kTextFace, sizeof kTextFace);
    m_hFont = CreateFontIndirectW(&m_logFont);
    m_hOldFont = hDC ? SelectObject(hDC, m_hFont) : nullptr;
}

void CMyImgList::ReleaseTextFont(HDC hDC) {
    // The font has to leave the DC before it is deleted, since GDI objects must not be deleted
    // while selected.
    if (hDC && m_hOldFont) SelectObject(hDC, m_hOldFont);
    m_hOldFont = nullptr;
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = nullptr;
}

void CMyImgList::DrawText(HDC hDC, RECT* pRect, int nHeight, COLORREF crText, UINT uFormat,
                          LPCWSTR pszText) {
    // Text is bold unless the caller uses the overload that takes a weight.
    DrawText(hDC, pRect, nHeight, crText, uFormat, TRUE, pszText);
}

void CMyImgList::DrawText(HDC hDC, RECT* pRect, int nHeight, COLORREF crText, UINT uFormat,
                          BOOL bBold, LPCWSTR pszText) {
    if (!pRect || !pszText) return;
    CreateTextFont(hDC, nHeight, bBold);
    // The font is put back after the draw, but the background mode and text colour stay changed in
    // hDC.
    SetBkMode(hDC, TRANSPARENT);
    SetTextColor(hDC, crText);
    ::DrawTextW(hDC, pszText, -1, pRect, uFormat);
    ReleaseTextFont(hDC);
}
