#pragma once
// Document/view: a document, the views that show it (children of a frame, the first one
// filling the frame's client area as AFX_IDW_PANE_FIRST) and the template that makes the
// three together from their run-time classes. The document goes when its last view goes;
// views and frames delete themselves with their windows; the application owns the
// templates it was given.
#include "ce/afxcoll.h"
#include "ce/afxframe.h"
#include "ce/afxres.h"
#include "ce/afxstr.h"

class CDocTemplate;
class CView;

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)

public:
    CDocument() = default;
    ~CDocument() override;

    // A new, empty document (FALSE stops the frame from being made).
    virtual BOOL OnNewDocument() { return TRUE; }
    // The document of a file named on the command line; it only keeps the path here.
    virtual BOOL OnOpenDocument(LPCTSTR path_name);
    // The last view is gone (or the template ends): deletes the document when it may.
    virtual void OnCloseDocument();

    void AddView(CView* view);
    void RemoveView(CView* view);
    POSITION GetFirstViewPosition() const;
    CView* GetNextView(POSITION& pos) const;
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    const CString& GetPathName() const { return m_strPathName; }
    void SetPathName(LPCTSTR path) { m_strPathName = path ? path : u""; }

    BOOL m_bAutoDelete = TRUE;
    CDocTemplate* m_pDocTemplate = nullptr;

protected:
    CString m_strPathName;
    CList<CView*, CView*> m_views;
};

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)

public:
    CDocument* GetDocument() const { return m_pDocument; }
    // The frame the view lives in (its nearest frame ancestor), or null.
    CFrameWnd* GetParentFrame() const;

    // Draws the document; the view's WM_PAINT calls it with the paint DC.
    virtual void OnDraw(CDC* dc) { (void)dc; }
    // Once the frame and all its views exist, before the frame is shown.
    virtual void OnInitialUpdate() {}

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

protected:
    void PostNcDestroy() override;  // delete this: views are made by their frame

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();

    CDocument* m_pDocument = nullptr;
    friend class CDocument;

    DECLARE_MESSAGE_MAP()
};

class CDocTemplate : public CCmdTarget {
public:
    CDocTemplate(UINT id_resource, const CRuntimeClass* doc_class, const CRuntimeClass* frame_class,
                 const CRuntimeClass* view_class);
    ~CDocTemplate() override;
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    // A new document (path null) or one of the file, with its frame and view; the frame
    // becomes the main window when the application has none. Null when any part fails.
    virtual CDocument* OpenDocumentFile(LPCTSTR path_name, BOOL make_visible = TRUE) = 0;

    virtual CDocument* CreateNewDocument();
    virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
    // Calls the views' OnInitialUpdate and shows the frame.
    virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL make_visible = TRUE);
    virtual void AddDocument(CDocument* doc);
    virtual void RemoveDocument(CDocument* doc);

    UINT m_nIDResource;

protected:
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
};

// One document at a time, in one frame.
class CSingleDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;
    ~CSingleDocTemplate() override;

    CDocument* OpenDocumentFile(LPCTSTR path_name, BOOL make_visible = TRUE) override;
    void AddDocument(CDocument* doc) override;
    void RemoveDocument(CDocument* doc) override;

protected:
    CDocument* m_pOnlyDoc = nullptr;
};

// What the command line asks for: a new document, a file to open, or nothing.
class CCommandLineInfo : public CObject {
public:
    enum { FileNew, FileOpen, FileNothing = -1 };
    // One argument: `flag` when it started with '/' or '-' (given without it), `last` for
    // the last one. The first plain argument names the file to open.
    virtual void ParseParam(LPCTSTR param, BOOL flag, BOOL last);

    int m_nShellCommand = FileNew;
    CString m_strFileName;
};
