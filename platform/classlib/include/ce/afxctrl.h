#pragma once
// The class library's control wrappers and dialog data exchange. A wrapper holds nothing
// but its window: Create makes the control as a child, DDX_Control binds a member to a
// control made elsewhere, and the usual cast of GetDlgItem's window works alike.
#include "ce/afxwnd.h"
#include "ce/controls.h"

namespace ce::afx {
// A control's answer as an int (counts, indexes, LB_ERR and CB_ERR).
inline int send_int(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    return static_cast<int>(::SendMessageW(h, msg, wp, lp));
}
inline int send_int(HWND h, UINT msg, WPARAM wp, LPCTSTR text) {
    return send_int(h, msg, wp, reinterpret_cast<LPARAM>(text));
}
}  // namespace ce::afx

// The controls' notifications in a message map (ON_CONTROL); each handler takes nothing.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
// OnHScroll(code, position, the trackbar); the object is the one bound to the trackbar
// (DDX_Control, Create) when there is one.
#define ON_WM_HSCROLL()                      \
    HU_MSG_ENTRY(WM_HSCROLL,                 \
                 HU_VOID(t->OnHScroll(       \
                     LOWORD(wp), HIWORD(wp), \
                     static_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lp))))))

class CStatic : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
    }
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
};

class CButton : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0)); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
};

class CEdit : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL SetReadOnly(BOOL read_only = TRUE) {
        return static_cast<BOOL>(SendMessage(EM_SETREADONLY, read_only));
    }
    void SetSel(int start, int end) { SendMessage(EM_SETSEL, start, end); }
    void LimitText(int chars = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(chars)); }
};

class CListBox : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text) { return ce::afx::send_int(m_hWnd, LB_ADDSTRING, 0, text); }
    int InsertString(int index, LPCTSTR text) {
        return ce::afx::send_int(m_hWnd, LB_INSERTSTRING, index, text);
    }
    int DeleteString(UINT index) { return ce::afx::send_int(m_hWnd, LB_DELETESTRING, index); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return ce::afx::send_int(m_hWnd, LB_GETCOUNT); }
    int GetCurSel() const { return ce::afx::send_int(m_hWnd, LB_GETCURSEL); }
    int SetCurSel(int index) {
        return ce::afx::send_int(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(index));
    }
    int GetTopIndex() const { return ce::afx::send_int(m_hWnd, LB_GETTOPINDEX); }
    int SetTopIndex(int index) {
        return ce::afx::send_int(m_hWnd, LB_SETTOPINDEX, static_cast<WPARAM>(index));
    }
    int GetTextLen(int index) const {
        return ce::afx::send_int(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(index));
    }
    // LB_ERR (and an empty text) for an index past the end.
    int GetText(int index, CString& text) const;
};

class CComboBox : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text) { return ce::afx::send_int(m_hWnd, CB_ADDSTRING, 0, text); }
    int InsertString(int index, LPCTSTR text) {
        return ce::afx::send_int(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(index), text);
    }
    int DeleteString(UINT index) { return ce::afx::send_int(m_hWnd, CB_DELETESTRING, index); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return ce::afx::send_int(m_hWnd, CB_GETCOUNT); }
    int GetCurSel() const { return ce::afx::send_int(m_hWnd, CB_GETCURSEL); }
    int SetCurSel(int index) {
        return ce::afx::send_int(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index));
    }
    int GetLBTextLen(int index) const {
        return ce::afx::send_int(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    }
    // CB_ERR (and an empty text) for an index past the end.
    int GetLBText(int index, CString& text) const;
    int GetLBText(int index, LPTSTR buffer) const {
        return ce::afx::send_int(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), buffer);
    }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return ce::afx::send_int(m_hWnd, CB_GETDROPPEDSTATE); }
};

class CSliderCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(int min, int max, BOOL redraw = FALSE) {
        SendMessage(TBM_SETRANGEMIN, FALSE, min);
        SendMessage(TBM_SETRANGEMAX, redraw, max);
    }
    void SetRangeMin(int min, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, redraw, min); }
    void SetRangeMax(int max, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, redraw, max); }
    int GetRangeMin() const { return ce::afx::send_int(m_hWnd, TBM_GETRANGEMIN); }
    int GetRangeMax() const { return ce::afx::send_int(m_hWnd, TBM_GETRANGEMAX); }
    int GetPos() const { return ce::afx::send_int(m_hWnd, TBM_GETPOS); }
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    int SetPageSize(int size) { return ce::afx::send_int(m_hWnd, TBM_SETPAGESIZE, 0, size); }
    int GetPageSize() const { return ce::afx::send_int(m_hWnd, TBM_GETPAGESIZE); }
    int SetLineSize(int size) { return ce::afx::send_int(m_hWnd, TBM_SETLINESIZE, 0, size); }
};

class CProgressCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper) {
        SendMessage(PBM_SETRANGE, 0,
                    MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
    }
    void SetRange32(int lower, int upper) {
        SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    }
    int SetPos(int pos) {
        return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)));
    }
    int GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }
    int OffsetPos(int delta) {
        return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
    }
    int SetStep(int step) {
        return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step)));
    }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

class CListCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    DWORD SetExtendedStyle(DWORD ex_style) {
        return static_cast<DWORD>(
            SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(ex_style)));
    }
    DWORD GetExtendedStyle() const {
        return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    }
    int InsertColumn(int index, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1,
                     int sub_item = -1);
    int InsertItem(int index, LPCTSTR text);
    BOOL SetItemText(int item, int sub_item, LPCTSTR text);
    CString GetItemText(int item, int sub_item) const;
    BOOL DeleteItem(int item) {
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    int GetItemCount() const {
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    }
};

// Dialog data exchange: UpdateData(TRUE) reads the controls into the members,
// UpdateData(FALSE) writes the members into the controls.
class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL save_and_validate)
        : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(dlg) {}
    // The control of that id; null (and the exchange failed) when there is none.
    HWND PrepareCtrl(int id);
    // The exchange failed (a control missing, a number that is none).
    void Fail() { m_bFailed = TRUE; }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    BOOL m_bFailed = FALSE;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Slider(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
// Binds `control` to the dialog's control of that id (once).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
