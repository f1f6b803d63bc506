// CBrowserWnd: the object, its window, SetInfo and the setters.
#include "skinkit/BrowserWnd.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "BrowserTarget.h"
#include "ce/winuser.h"

namespace {

constexpr WCHAR kClassName[] = u"CBrowserWnd";
constexpr WCHAR kWindowName[] = u"BrowserWnd";

// Shared by all CBrowserWnd objects. While it is null, GetMainWnd looks for the topmost parent
// instead.
HWND g_hMainWnd = nullptr;

// Fonts of CBrowserWnd::SetTextFont by index.
constexpr const WCHAR* kFontFaces[] = {
    u"SYSTEM", u"Times New Roman", u"MS Gothic",           u"Viner Hand ITC",
    u"Tahoma", u"MS Serif",        u"Old English Text MT", u"Terminal",
};

// The array's size is taken from its type, so this works only on real array fields, not on
// pointers. A string that already ends earlier is unchanged up to its own end.
template <size_t N>
void Terminate(WCHAR (&text)[N]) {
    text[N - 1] = 0;
}

// Keeps at most N - 1 characters and zeroes the rest, so nothing of a longer earlier text remains:
// a field of 8 given 10 characters holds the first 7 and a terminator. A null source empties the
// field.
template <size_t N>
void CopyCut(WCHAR (&dst)[N], LPCWSTR src) {
    size_t n = 0;
    if (src) {
        while (n + 1 < N && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    }
    std::memset(dst + n, 0, (N - n) * sizeof(WCHAR));
}

}  // namespace

CBrowserWnd::CBrowserWnd() : m_info{}, m_strDefaultFace(SKINKIT_DEFAULT_FACE) {
    ClearNavOrder();
}

CBrowserWnd::~CBrowserWnd() {
    m_bRedrawLock = 1;
    m_listItems.clear();
    if (m_hWnd && IsWindow(m_hWnd)) {
        // Detaching the object first makes WndProc pass the messages sent during destruction to
        // DefWindowProcW, so none of them reaches an object that is being torn down.
        SetWindowLongPtrW(m_hWnd, GWL_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
}

// ---- Window ------------------------------------------------------------------------------

BOOL CBrowserWnd::Create(HWND hParent, int left, int top, int right, int bottom, UINT nID) {
    return CreateEx(hParent, left, top, right, bottom, WS_CHILD | WS_VISIBLE, nID);
}

BOOL CBrowserWnd::CreateEx(HWND hParent, int left, int top, int right, int bottom, DWORD dwStyle,
                           UINT nID) {
    // Runs once per process, at the first call. The outcome is kept, so after a failed
    // registration each later call returns FALSE without trying again.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &CBrowserWnd::WndProc;
        wc.lpszClassName = kClassName;
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered || m_hWnd) return FALSE;
    // The object travels as the creation parameter. WndProc stores the handle in m_hWnd at
    // WM_NCCREATE, so OnMessage can use it before CreateWindowExW returns. The edges become a size
    // here: left 10 and right 110 give a width of 100.
    HWND hWnd = CreateWindowExW(
        0, kClassName, kWindowName, dwStyle, left, top, right - left, bottom - top, hParent,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(nID)), nullptr, this);
    return hWnd ? TRUE : FALSE;
}

LRESULT CBrowserWnd::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<CBrowserWnd*>(cs->lpCreateParams);
        self->m_hWnd = hWnd;
        SetWindowLongPtrW(hWnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CBrowserWnd*>(GetWindowLongPtrW(hWnd, GWL_USERDATA));
    // Covers messages that arrive before WM_NCCREATE has attached the object, and those that come
    // after it has been detached.
    if (!self) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    // The window's last message. Clearing m_hWnd lets CreateEx make a new window for the same
    // object and keeps the destructor from destroying this one a second time.
    if (uMsg == WM_NCDESTROY) {
        SetWindowLongPtrW(hWnd, GWL_USERDATA, 0);
        self->m_hWnd = nullptr;
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
    return self->OnMessage(uMsg, wParam, lParam);
}

LRESULT CBrowserWnd::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The signed cast matters because mouse coordinates can be negative: a low word of 0xFFFB is x
    // = -5, not 65531.
    POINT pt{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
    switch (uMsg) {
        case WM_CREATE:
            // 0x8 is the unit's skinned-window style bit.
            SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) | 0x8);
            // Creating the window lifts the drawing lock, including one set before the window
            // existed.
            m_bRedrawLock = 0;
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // every paint covers the whole client area
        case WM_LBUTTONDOWN:
            if (m_bRedrawLock) return 0;
            OnLButtonDown(static_cast<UINT>(wParam), pt);
            break;
        case WM_LBUTTONDBLCLK:
            if (m_bRedrawLock) return 0;
            OnLButtonDblClk(static_cast<UINT>(wParam), pt);
            break;
        case WM_LBUTTONUP:
            // Presses are dropped under the lock but a release is not, so a press taken before
            // locking can still be ended.
            OnLButtonUp(static_cast<UINT>(wParam), pt);
            break;
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            break;
        default:
            break;
    }
    return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CBrowserWnd::SetMainWnd(HWND hMainWnd) {
    g_hMainWnd = hMainWnd;
}

HWND CBrowserWnd::GetMainWnd() const {
    if (g_hMainWnd) return g_hMainWnd;
    // Climbs to the window that has no parent. Without a window of its own the result is null, and
    // Post then sends nothing.
    HWND h = m_hWnd;
    while (h && GetParent(h)) h = GetParent(h);
    return h;
}

void CBrowserWnd::Post(UINT uMsg, WPARAM wParam, LPARAM lParam) const {
    // Message number 0 stands for no notification, so callers can pass on an unset message without
    // testing it.
    if (!uMsg) return;
    HWND hMain = GetMainWnd();
    if (hMain) PostMessageW(hMain, uMsg, wParam, lParam);
}

void CBrowserWnd::BringToTop() {
    if (m_hWnd) SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

HDC CBrowserWnd::GetBufferDC() {
    return g_BufferDC.GetSafeHdc();
}

// ---- Descriptor --------------------------------------------------------------------------

void CBrowserWnd::SetInfo(const T_BROWSER_INFO* pInfo) {
    if (!pInfo) return;
    // A plain byte copy: pSkinDraw and the callbacks are taken over as pointers. The skin object
    // is not owned here and has to outlive its use by this window.
    std::memcpy(&m_info, pInfo, sizeof m_info);
    // Has to come before anything reads the strings, since a caller's field may be filled to its
    // last character with no terminator.
    TerminateStrings();
    if (m_info.pSkinDraw) m_info.pSkinDraw->OnSetInfo();
    m_bListShow = m_info.list.bInitShow;
    // A second descriptor replaces the navigation order instead of adding to it.
    ClearNavOrder();
    if (m_info.bKeyNav) BuildNavOrder();
    HDC hDC = GetDC(m_hWnd);
    // The back buffer is shared by all CBrowserWnd objects and takes its format from this window's
    // DC.
    g_BufferDC.Create(hDC, SKINKIT_SCREEN_CX, SKINKIT_SCREEN_CY);
    ReleaseDC(m_hWnd, hDC);
}

// Strings of the caller's descriptor are used only up to their fields' ends.
void CBrowserWnd::TerminateStrings() {
    for (auto& c : m_info.caption) {
        Terminate(c.szText);
        Terminate(c.szFace);
    }
    for (auto& t : m_info.text) Terminate(t.szFace);
    for (auto& s : m_info.list.style) Terminate(s.szFace);
    Terminate(m_info.counter.szFormat);
    Terminate(m_info.counter.szFace);
}

void CBrowserWnd::SetDefaultFace(LPCWSTR pszFace) {
    m_strDefaultFace = pszFace ? pszFace : u"";
}

// Every face field is SKINKIT_FACE_CHARS long; an empty one takes the default face.
LPCWSTR CBrowserWnd::FaceOf(WCHAR* pszFace) {
    // The default is written into the field itself. A later SetDefaultFace therefore changes only
    // fields still empty at that time; those already drawn keep the earlier face until SetInfo
    // replaces the descriptor.
    if (!pszFace[0]) {
        size_t n = std::min(m_strDefaultFace.size(), size_t{SKINKIT_FACE_CHARS - 1});
        std::memcpy(pszFace, m_strDefaultFace.data(), n * sizeof(WCHAR));
        pszFace[n] = 0;
    }
    return pszFace;
}

// ---- Texts -------------------------------------------------------------------------------

BOOL CBrowserWnd::SetText(int i, LPCWSTR pszText) {
    if (i < 0 || i >= SKINKIT_MAX_TEXTS) return FALSE;
    // The text is stored even if the field is unused or drawing is locked, so a later RedrawTexts
    // can show it.
    m_strText[i] = pszText ? pszText : u"";
    DrawTextItem(i);
    return TRUE;
}

BOOL CBrowserWnd::SetTextDirect(int i, LPCWSTR pszText, BOOL bErase) {
    if (i < 0 || i >= SKINKIT_MAX_TEXTS) return FALSE;
    m_strText[i] = pszText ? pszText : u"";
    // Still TRUE, because the text has been stored; only the drawing is put off.
    if (m_bRedrawLock || !m_info.text[i].bUse) return TRUE;
    CTargetDC target(*this);
    DrawTextField(i, target.dc(), CLEARTYPE_COMPAT_QUALITY, FaceOf(m_info.text[i].szFace),
                  bErase != FALSE, false, true);
    return TRUE;
}

BOOL CBrowserWnd::SetTextWrap(int i, LPCWSTR pszText) {
    if (i < 0 || i >= SKINKIT_MAX_TEXTS) return FALSE;
    m_strText[i] = pszText ? pszText : u"";
    if (m_bRedrawLock || !m_info.text[i].bUse) return TRUE;
    CTargetDC target(*this);
    DrawTextField(i, target.dc(), CLEARTYPE_COMPAT_QUALITY, m_strDefaultFace.c_str(), true, true,
                  false);
    return TRUE;
}

BOOL CBrowserWnd::SetTextFont(int i, int nFace, LPCWSTR pszText) {
    if (i < 0 || i >= SKINKIT_MAX_TEXTS) return FALSE;
    // Checked before the text is stored, so a face index outside 0 to 7 leaves the old text in
    // place.
    if (nFace < 0 || nFace >= static_cast<int>(std::size(kFontFaces))) return FALSE;
    m_strText[i] = pszText ? pszText : u"";
    if (m_bRedrawLock || !m_info.text[i].bUse) return TRUE;
    CTargetDC target(*this);
    // The face applies to this draw only. The next RedrawTexts goes through DrawTextItem, which
    // uses the field's own face again.
    DrawTextField(i, target.dc(), CLEARTYPE_COMPAT_QUALITY, kFontFaces[nFace], true, true, false);
    return TRUE;
}

void CBrowserWnd::RedrawTexts() {
    for (int i = 0; i < SKINKIT_MAX_TEXTS; ++i) DrawTextItem(i);
}

// ---- Buttons -----------------------------------------------------------------------------

BOOL CBrowserWnd::SetCaption(int i, LPCWSTR pszText) {
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS || !m_info.button[i].bUse) return FALSE;
    // A caption longer than its field keeps the characters that fit.
    CopyCut(m_info.caption[i].szText, pszText);
    DrawButton(i);
    return TRUE;
}

BOOL CBrowserWnd::SetCaptionColor(int i, int nState, COLORREF crText) {
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS || !m_info.button[i].bUse) return FALSE;
    if (nState < 0 || nState >= SKINKIT_BUTTON_STATES) return FALSE;
    // Does not redraw: the colour appears when the button is next drawn in that state.
    m_info.caption[i].crText[nState] = crText;
    return TRUE;
}

BOOL CBrowserWnd::SetButtonState(int i, int nSub) {
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS) return FALSE;
    if (nSub < 0 || nSub >= SKINKIT_BUTTON_SUBSTATES) return FALSE;  // no such image set
    m_nButtonState[i] = nSub;
    DrawButton(i);
    return TRUE;
}

int CBrowserWnd::GetButtonState(int i) const {
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS) return -1;
    return m_nButtonState[i];
}

BOOL CBrowserWnd::SetButtonCheck(int i, BOOL bCheck) {
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS) return FALSE;
    // Reduced to 0 or 1 because ButtonVisualState compares with exactly 1; a BOOL of 2 would
    // otherwise not show as checked.
    m_nButtonCheck[i] = bCheck != 0;
    DrawButton(i);
    return TRUE;
}

int CBrowserWnd::GetButtonCheck(int i) const {
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS) return -1;
    return m_nButtonCheck[i];
}

void CBrowserWnd::ResetButtonChecks() {
    for (int i = 0; i < SKINKIT_MAX_BUTTONS; ++i) {
        const T_BROWSER_BUTTON& b = m_info.button[i];
        // Returns to the descriptor's initial checks: 1 only for a button of type 1 with bCheck
        // set. Unused buttons are left alone, and nothing is redrawn.
        if (b.bUse) m_nButtonCheck[i] = (b.nType == 1 && b.bCheck) ? 1 : 0;
    }
}

void CBrowserWnd::ReleaseButtons() {
    for (int i = 0; i < SKINKIT_MAX_BUTTONS; ++i) {
        const T_BROWSER_BUTTON& b = m_info.button[i];
        // Only type 0 loses its check here; buttons of type 1 keep theirs. The pressed button and
        // the pending notification are dropped as well, and the caller has to redraw.
        if (b.bUse && b.nType == 0) m_nButtonCheck[i] = 0;
    }
    m_nPressedButton = -1;
    m_bNotifyPending = 0;
}

void CBrowserWnd::RedrawButtons() {
    // Index order is also stacking order: where two buttons overlap, the one with the higher index
    // ends up on top.
    for (int i = 0; i < SKINKIT_MAX_BUTTONS; ++i) DrawButton(i);
}

// ---- Images ------------------------------------------------------------------------------

BOOL CBrowserWnd::SetImageFrame(int i, int n) {
    if (i < 0 || i >= SKINKIT_MAX_IMAGES) return FALSE;
    m_nImageFrame[i] = n;
    DrawImageItem(i);
    return TRUE;
}

void CBrowserWnd::RedrawImages() {
    for (int i = 0; i < SKINKIT_MAX_IMAGES; ++i) DrawImageItem(i);
}

void CBrowserWnd::RedrawEntry(int nID) {
    RedrawNavEntry(nID);
}

int CBrowserWnd::MulDivRound(int a, int b, int c) {
    // A result of -1 also stands for a zero divisor or a quotient outside int, so it cannot be
    // told apart from a true -1.
    if (c == 0) return -1;
    // The product is taken in 64 bits since it can exceed int: 100000 * 100000 is 10000000000.
    int64_t n = static_cast<int64_t>(a) * b;
    int64_t d = c;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // floor((2n + d) / 2d): halves go up, also for negative quotients.
    int64_t num = 2 * n + d;
    // With 7 * 1 / 2, num is 16 and den 4, giving 4; with -7 * 1 / 2, num is -12, giving -3.
    int64_t den = 2 * d;
    int64_t q = num / den;
    // Integer division cuts towards zero, so a negative quotient with a remainder has to go down
    // by one. For -5 * 1 / 3, num is -7 and den 6: the division gives -1 and the correction makes
    // it -2.
    if ((num % den) != 0 && ((num < 0) != (den < 0))) --q;
    if (q < std::numeric_limits<int>::min() || q > std::numeric_limits<int>::max()) return -1;
    return static_cast<int>(q);
}
