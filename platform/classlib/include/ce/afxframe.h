#pragma once
// CFrameWnd: a program's top-level window. Frames live on the heap: PostNcDestroy deletes
// the object once its window is gone, and when the frame is the application's main window
// its destruction ends the message loop.
#include "ce/afxwnd.h"

// Frame-style bits the class library keeps in a frame's style; they mean nothing to the
// window system.
#define FWS_ADDTOTITLE 0x00008000L
#define FWS_PREFIXTITLE 0x00040000L

// What a frame creates inside itself; no view is made here when the class is null.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CObject* m_pCurrentDoc = nullptr;
    CWnd* m_pLastView = nullptr;
    CWnd* m_pCurrentFrame = nullptr;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)

public:
    CFrameWnd() = default;
    using CWnd::Create;

    // The position the window system picks (the full screen for a top-level window).
    static const CRect rectDefault;

    virtual BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style = WS_OVERLAPPEDWINDOW,
                        const RECT& rect = rectDefault, CWnd* parent = nullptr,
                        LPCTSTR menu_name = nullptr, DWORD ex_style = 0,
                        CCreateContext* context = nullptr);
    // The unit's programs carry no menu, icon or title resources: the id only names the
    // frame, and the title starts empty until the program sets it.
    virtual BOOL LoadFrame(UINT id_resource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // Commands go to the frame, then to the application.
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;
    CWnd* GetActiveView() const { return nullptr; }

protected:
    void PostNcDestroy() override;  // delete this
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnClose();

    UINT m_nIDHelp = 0;

    DECLARE_MESSAGE_MAP()
};
