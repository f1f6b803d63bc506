#pragma once
// CFrameWnd: a program's top-level window. Frames live on the heap: PostNcDestroy deletes
// the object once its window is gone, and when the frame is the application's main window
// its destruction ends the message loop.
#include "ce/afxres.h"
#include "ce/afxwnd.h"

// Frame-style bits the class library keeps in a frame's style; they mean nothing to the
// window system.
#define FWS_ADDTOTITLE 0x00008000L
#define FWS_PREFIXTITLE 0x00040000L

class CDocument;
class CFrameWnd;
class CDocTemplate;
class CView;

// What a frame creates inside itself: a view of m_pNewViewClass showing m_pCurrentDoc
// (no view when the class is null).
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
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
    // The view made from the create context (or set since); null once it is gone.
    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* view) { m_pViewActive = view; }
    // A view of the context's class as the child `id`, filling the client area; null when
    // the class is not a creatable view or its window cannot be made.
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
    // Sizes the pane AFX_IDW_PANE_FIRST to the client area.
    virtual void RecalcLayout();

protected:
    void PostNcDestroy() override;  // delete this
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnClose();
    afx_msg void OnSize(UINT type, int cx, int cy);

    UINT m_nIDHelp = 0;
    CView* m_pViewActive = nullptr;

    DECLARE_MESSAGE_MAP()
};
