// Documents, views, templates and the command line that asks for them.
#include "ce/afxapp.h"
#include "ce/afxdocview.h"
#include "ce/debug.h"
#include "ce/text.h"
#include "runtime_make.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CView, CWnd)

// ---- CDocument ---------------------------------------------------------------------

CDocument::~CDocument() {
    // Views outlive a document only when a program deletes it itself: they forget it.
    for (POSITION pos = m_views.GetHeadPosition(); pos;)
        m_views.GetNext(pos)->m_pDocument = nullptr;
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

BOOL CDocument::OnOpenDocument(LPCTSTR path_name) {
    SetPathName(path_name);
    return TRUE;
}

void CDocument::OnCloseDocument() {
    if (m_bAutoDelete) delete this;
}

void CDocument::AddView(CView* view) {
    if (!view || m_views.Find(view)) return;
    m_views.AddTail(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
    POSITION pos = m_views.Find(view);
    if (!pos) return;
    m_views.RemoveAt(pos);
    view->m_pDocument = nullptr;
    if (m_views.IsEmpty()) OnCloseDocument();
}

POSITION CDocument::GetFirstViewPosition() const {
    return m_views.GetHeadPosition();
}

CView* CDocument::GetNextView(POSITION& pos) const {
    return const_cast<CList<CView*, CView*>&>(m_views).GetNext(pos);
}

// ---- CView -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
    return TRUE;
}

CFrameWnd* CView::GetParentFrame() const {
    for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h))
        if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(h))) return f;
    return nullptr;
}

int CView::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy() {
    if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this)
        frame->SetActiveView(nullptr);
    // The document may go with its last view.
    if (m_pDocument) m_pDocument->RemoveView(this);
    CWnd::OnDestroy();
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnDraw(&dc);
}

void CView::PostNcDestroy() {
    delete this;
}

// ---- Templates ---------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT id_resource, const CRuntimeClass* doc_class,
                           const CRuntimeClass* frame_class, const CRuntimeClass* view_class)
    : m_nIDResource(id_resource),
      m_pDocClass(doc_class),
      m_pFrameClass(frame_class),
      m_pViewClass(view_class) {}

CDocTemplate::~CDocTemplate() = default;

CDocument* CDocTemplate::CreateNewDocument() {
    auto* doc = ce::afx::make_object<CDocument>(m_pDocClass, "template's document");
    if (!doc) return nullptr;
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd*) {
    auto* frame = ce::afx::make_object<CFrameWnd>(m_pFrameClass, "template's frame");
    if (!frame) return nullptr;
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = doc;
    context.m_pNewDocTemplate = this;
    context.m_pCurrentFrame = frame;
    // A frame that fails to start deletes itself.
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        ce::log_line("ClassLib", "ERROR: the frame of template %u cannot be created",
                     m_nIDResource);
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL make_visible) {
    if (doc) {
        for (POSITION pos = doc->GetFirstViewPosition(); pos;)
            doc->GetNextView(pos)->OnInitialUpdate();
    }
    if (make_visible && frame->m_hWnd) {
        frame->ShowWindow(SW_SHOW);
        frame->UpdateWindow();
    }
}

void CDocTemplate::AddDocument(CDocument* doc) {
    doc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
    if (doc->m_pDocTemplate == this) doc->m_pDocTemplate = nullptr;
}

CSingleDocTemplate::~CSingleDocTemplate() {
    // A document whose views never came (or that a program keeps) goes with its template.
    if (CDocument* doc = m_pOnlyDoc) {
        m_pOnlyDoc = nullptr;
        doc->m_pDocTemplate = nullptr;
        delete doc;
    }
}

void CSingleDocTemplate::AddDocument(CDocument* doc) {
    CDocTemplate::AddDocument(doc);
    m_pOnlyDoc = doc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc) {
    CDocTemplate::RemoveDocument(doc);
    if (m_pOnlyDoc == doc) m_pOnlyDoc = nullptr;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCTSTR path_name, BOOL make_visible) {
    if (m_pOnlyDoc) {
        ce::log_line("ClassLib", "Warning: the single-document template already has a document");
        return nullptr;
    }
    CDocument* doc = CreateNewDocument();
    if (!doc) return nullptr;
    // The document must not close with a view the frame fails to keep.
    doc->m_bAutoDelete = FALSE;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = TRUE;
    if (!frame) {
        delete doc;
        return nullptr;
    }
    BOOL ready = path_name ? doc->OnOpenDocument(path_name) : doc->OnNewDocument();
    if (!ready) {
        frame->DestroyWindow();  // takes the view, and the document with its last view
        if (m_pOnlyDoc == doc) delete doc;
        return nullptr;
    }
    CWinApp* app = AfxGetApp();
    if (app && !app->m_pMainWnd) app->m_pMainWnd = frame;
    InitialUpdateFrame(frame, doc, make_visible);
    return doc;
}

// ---- The command line --------------------------------------------------------------

void CCommandLineInfo::ParseParam(LPCTSTR param, BOOL flag, BOOL) {
    if (flag || m_nShellCommand == FileOpen) return;
    m_nShellCommand = FileOpen;
    m_strFileName = param;
}

void CWinApp::AddDocTemplate(CDocTemplate* tmpl) {
    if (tmpl) m_templates.emplace_back(tmpl);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    // Arguments are separated by blanks; a quoted one keeps its blanks.
    std::vector<std::u16string> args;
    std::u16string_view line(m_lpCmdLine ? m_lpCmdLine : u"");
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= line.size()) break;
        std::u16string arg;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            char16_t c = line[i];
            if (c == u'"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (c == u' ' || c == u'\t')) break;
            arg += c;
        }
        args.push_back(std::move(arg));
    }
    for (size_t n = 0; n < args.size(); ++n) {
        const std::u16string& a = args[n];
        bool flag = !a.empty() && (a[0] == u'/' || a[0] == u'-');
        info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, n + 1 == args.size());
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    if (info.m_nShellCommand == CCommandLineInfo::FileNothing) return TRUE;
    if (m_templates.empty()) {
        ce::log_line("ClassLib", "ERROR: no document template to make a document with");
        return FALSE;
    }
    LPCTSTR path = info.m_nShellCommand == CCommandLineInfo::FileOpen
                       ? info.m_strFileName.GetString()
                       : nullptr;
    if (!m_templates.front()->OpenDocumentFile(path)) return FALSE;
    return m_pMainWnd != nullptr;
}
