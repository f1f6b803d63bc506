#pragma once
// The updater's document and view: the template needs them; they hold and draw nothing.
#include "ce/afxwin.h"

class CSysrefreshDoc : public CDocument {
    DECLARE_DYNCREATE(CSysrefreshDoc)
};

class CSysrefreshView : public CView {
    DECLARE_DYNCREATE(CSysrefreshView)
};
