// CFrameWnd: creation, commands routed on to the application, and self-deletion.
#include "ce/afxapp.h"
#include "ce/afxdocview.h"
#include "ce/afxframe.h"
#include "ce/debug.h"
#include "runtime_make.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_SIZE()
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BOOL CFrameWnd::Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                       CWnd* parent, LPCTSTR, DWORD ex_style, CCreateContext* context) {
    // The default rectangle asks the window system for its own position and size.
    bool by_system = CRect(rect) == rectDefault;
    int x = by_system ? CW_USEDEFAULT : rect.left;
    int y = by_system ? CW_USEDEFAULT : rect.top;
    int cx = by_system ? CW_USEDEFAULT : rect.right - rect.left;
    int cy = by_system ? CW_USEDEFAULT : rect.bottom - rect.top;
    return CreateEx(ex_style, class_name, window_name, style, x, y, cx, cy,
                    parent ? parent->m_hWnd : nullptr, nullptr, context);
}

BOOL CFrameWnd::LoadFrame(UINT id_resource, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = id_resource;
    return Create(nullptr, u"", style, rectDefault, parent, nullptr, 0, context);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
    return TRUE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
    return CWnd::PreTranslateMessage(msg);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
    if (CWnd::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code, extra, handler_info);
}

void CFrameWnd::PostNcDestroy() {
    delete this;  // frames are made with new and own themselves once created
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (!context || !context->m_pNewViewClass) return TRUE;
    auto* view = static_cast<CView*>(CreateView(context));
    if (!view) return FALSE;
    if (!m_pViewActive) SetActiveView(view);
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    auto* view =
        ce::afx::make_object<CView>(context ? context->m_pNewViewClass : nullptr, "frame's view");
    if (!view) return nullptr;
    CRect client;
    GetClientRect(&client);
    // A view that fails to start deletes itself (PostNcDestroy).
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, id, context))
        return nullptr;
    return view;
}

void CFrameWnd::RecalcLayout() {
    HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
    if (!pane) return;
    CRect client;
    GetClientRect(&client);
    ::MoveWindow(pane, 0, 0, client.Width(), client.Height(), TRUE);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    return OnCreateClient(cs, context) ? 0 : -1;
}

void CFrameWnd::OnClose() {
    DestroyWindow();
}
