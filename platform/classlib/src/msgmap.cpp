// Looking messages and commands up in the message maps.
#include "ce/afxwnd.h"

namespace {

bool matches(const AFX_MSGMAP_ENTRY& e, UINT message) {
    switch (e.kind) {
        case AfxEntryKind::Message:
            return e.nMessage == message;
        case AfxEntryKind::Registered:
            // A registration that failed leaves 0, which must not catch WM_NULL.
            return *e.pnRegistered != 0 && *e.pnRegistered == message;
        default:
            return false;
    }
}

}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{AfxEntryKind::End, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map{nullptr, entries};
    return &map;
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
    for (const AFX_MSGMAP* m = GetMessageMap(); m;
         m = m->pfnGetBaseMap ? m->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = m->lpEntries; e->kind != AfxEntryKind::End; ++e)
            if (matches(*e, message)) return e;
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void*, AFX_CMDHANDLERINFO* handler_info) {
    for (const AFX_MSGMAP* m = GetMessageMap(); m;
         m = m->pfnGetBaseMap ? m->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = m->lpEntries; e->kind != AfxEntryKind::End; ++e) {
            if (e->kind != AfxEntryKind::Command || e->nMessage != static_cast<UINT>(code) ||
                id < e->nID || id > e->nLastID)
                continue;
            if (handler_info) {
                *handler_info = {this, e->pfn};
                return TRUE;
            }
            e->pfn(this, 0, 0);
            return TRUE;
        }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wp, LPARAM) {
    return OnCmdMsg(LOWORD(wp), HIWORD(wp), nullptr, nullptr);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    LRESULT r = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wp, lp)) return FALSE;
        r = 1;
    } else {
        const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message);
        if (!e) return FALSE;
        r = e->pfn(this, wp, lp);
    }
    if (result) *result = r;
    return TRUE;
}
