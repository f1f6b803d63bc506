#pragma once
// One row of a CBrowserWnd list.
#include <string>

#include "ce/types.h"

class CBrowserListItem {
public:
    CBrowserListItem() = default;
    virtual ~CBrowserListItem() = default;
    CBrowserListItem(const CBrowserListItem&) = default;
    CBrowserListItem& operator=(const CBrowserListItem&) = default;

    std::u16string strText;       // drawn
    std::u16string strText2;      // kept with the row, not drawn
    DWORD dwData = 0;             // posted as lParam of release and enter selections
    int nIcon = 0;                // frame of the icon strip
    COLORREF crColor = 0xFF00FF;  // kept with the row, not drawn (0xFF00FF: none)
};
