#pragma once
// Message maps: a typed table per class, chained to its base's. Each entry holds an
// adaptor that casts the target to the class that wrote the map and calls its handler with
// the message's parameters cracked to the handler's types, so no handler is ever called
// through a cast function pointer.
//
//   class CMainFrame : public CFrameWnd {
//       afx_msg int OnCreate(LPCREATESTRUCT cs);
//       afx_msg LRESULT OnShow(WPARAM wp, LPARAM lp);
//       DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
//       ON_WM_CREATE()
//       ON_MESSAGE(UM_SHOWWINDOW, &CMainFrame::OnShow)
//   END_MESSAGE_MAP()
#include <type_traits>

#include "ce/afxobj.h"
#include "ce/message.h"

#define afx_msg

class CCmdTarget;

using AFX_PMSG = LRESULT (*)(CCmdTarget* target, WPARAM wp, LPARAM lp);

enum class AfxEntryKind : UINT { End, Message, Registered, Command };

struct AFX_MSGMAP_ENTRY {
    AfxEntryKind kind;
    UINT nMessage;  // Message: the number; Command: the notification code
    UINT nID;       // Command: first and last id
    UINT nLastID;
    const UINT* pnRegistered;  // Registered: the variable holding the registered number
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// What OnCmdMsg reports when asked only whether a handler exists.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    AFX_PMSG pfn;
};

#define CN_COMMAND 0

// Anything that has a message map: windows and the application.
class CCmdTarget : public CObject {
public:
    // Runs the ON_COMMAND handler for a command id; with handler_info it only reports one.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info);

    // The entry of this object's map chain for a message, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {            \
        return GetThisMessageMap();                                \
    }                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {              \
        using ThisClass = theClass;                                \
        using TheBaseClass = baseClass;                            \
        static_assert(std::is_base_of_v<TheBaseClass, ThisClass>); \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                   \
    { AfxEntryKind::End, 0, 0, 0, nullptr, nullptr }                        \
    }                                                                       \
    ;                                                                       \
    static const AFX_MSGMAP map{&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                            \
    }

// One entry for a message whose adaptor body is `call` (t: the object, wp, lp: the
// message parameters).
#define HU_MSG_ENTRY(message, call)                                                            \
    {AfxEntryKind::Message,                                                                    \
     static_cast<UINT>(message),                                                               \
     0,                                                                                        \
     0,                                                                                        \
     nullptr,                                                                                  \
     [](CCmdTarget* hu_t, [[maybe_unused]] WPARAM wp, [[maybe_unused]] LPARAM lp) -> LRESULT { \
         [[maybe_unused]] auto* t = static_cast<ThisClass*>(hu_t);                             \
         call;                                                                                 \
     }},

#define HU_VOID(expr) \
    expr;             \
    return 0

#define ON_MESSAGE(message, memberFxn) \
    HU_MSG_ENTRY(message, return static_cast<LRESULT>((t->*(memberFxn))(wp, lp)))

#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                   \
    {AfxEntryKind::Registered,                                                               \
     0,                                                                                      \
     0,                                                                                      \
     0,                                                                                      \
     &(nMessageVariable),                                                                    \
     [](CCmdTarget* hu_t, WPARAM wp, LPARAM lp) -> LRESULT {                                 \
         return static_cast<LRESULT>((static_cast<ThisClass*>(hu_t)->*(memberFxn))(wp, lp)); \
     }},

// A command (CN_COMMAND) or a control's notification `code` from window `id`; the handler
// takes nothing.
#define ON_CONTROL(code, id, memberFxn)                   \
    {AfxEntryKind::Command,                               \
     static_cast<UINT>(code),                             \
     static_cast<UINT>(id),                               \
     static_cast<UINT>(id),                               \
     nullptr,                                             \
     [](CCmdTarget* hu_t, WPARAM, LPARAM) -> LRESULT {    \
         (static_cast<ThisClass*>(hu_t)->*(memberFxn))(); \
         return 0;                                        \
     }},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(CN_COMMAND, id, memberFxn)

// The window messages, each cracked as the class library's handlers take them.
#define ON_WM_CREATE() \
    HU_MSG_ENTRY(WM_CREATE, return t->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lp)))
#define ON_WM_DESTROY() HU_MSG_ENTRY(WM_DESTROY, HU_VOID(t->OnDestroy()))
#define ON_WM_NCDESTROY() HU_MSG_ENTRY(WM_NCDESTROY, HU_VOID(t->OnNcDestroy()))
#define ON_WM_CLOSE() HU_MSG_ENTRY(WM_CLOSE, HU_VOID(t->OnClose()))
#define ON_WM_TIMER() HU_MSG_ENTRY(WM_TIMER, HU_VOID(t->OnTimer(static_cast<UINT_PTR>(wp))))
#define ON_WM_PAINT() HU_MSG_ENTRY(WM_PAINT, HU_VOID(t->OnPaint()))
#define ON_WM_ERASEBKGND() \
    HU_MSG_ENTRY(WM_ERASEBKGND, return t->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wp))))
#define ON_WM_SHOWWINDOW()      \
    HU_MSG_ENTRY(WM_SHOWWINDOW, \
                 HU_VOID(t->OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp))))
#define ON_WM_SIZE() \
    HU_MSG_ENTRY(WM_SIZE, HU_VOID(t->OnSize(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp))))
#define ON_WM_MOVE()                                                          \
    HU_MSG_ENTRY(WM_MOVE, HU_VOID(t->OnMove(static_cast<int16_t>(LOWORD(lp)), \
                                            static_cast<int16_t>(HIWORD(lp)))))
#define ON_WM_ACTIVATE()                                                                         \
    HU_MSG_ENTRY(WM_ACTIVATE,                                                                    \
                 HU_VOID(t->OnActivate(LOWORD(wp), CWnd::FromHandle(reinterpret_cast<HWND>(lp)), \
                                       static_cast<BOOL>(HIWORD(wp)))))
#define ON_WM_SETFOCUS() \
    HU_MSG_ENTRY(WM_SETFOCUS, HU_VOID(t->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp)))))
#define ON_WM_KILLFOCUS()      \
    HU_MSG_ENTRY(WM_KILLFOCUS, \
                 HU_VOID(t->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp)))))
#define HU_MOUSE_ENTRY(message, handler) \
    HU_MSG_ENTRY(message, HU_VOID(t->handler(static_cast<UINT>(wp), CPoint(lp))))
#define ON_WM_LBUTTONDOWN() HU_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() HU_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() HU_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_MOUSEMOVE() HU_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define HU_KEY_ENTRY(message, handler) \
    HU_MSG_ENTRY(message, HU_VOID(t->handler(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp))))
#define ON_WM_KEYDOWN() HU_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() HU_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() HU_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_COPYDATA()                                                                         \
    HU_MSG_ENTRY(WM_COPYDATA, return t->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), \
                                                   reinterpret_cast<COPYDATASTRUCT*>(lp)))
