// Setup records as filter-mapper entries.
#include "ce/combase.h"

// Copies one setup record, its pins and each pin's media types into a FilterEntry. clsID must be
// set, since it is read unchecked. A null name becomes an empty string, a null major or minor type
// becomes GUID_NULL, and a count of zero leaves that list empty.
ce::com::FilterEntry filter_entry_from_setup(const AMOVIESETUP_FILTER& setup) {
    ce::com::FilterEntry entry;
    entry.clsid = *setup.clsID;
    entry.name = setup.strName ? setup.strName : u"";
    entry.merit = setup.dwMerit;
    for (UINT p = 0; p < setup.nPins; ++p) {
        const AMOVIESETUP_PIN& pin = setup.lpPin[p];
        ce::com::FilterPin out;
        out.name = pin.strName ? pin.strName : u"";
        out.output = pin.bOutput != FALSE;
        out.rendered = pin.bRendered != FALSE;
        out.zero = pin.bZero != FALSE;
        out.many = pin.bMany != FALSE;
        for (UINT t = 0; t < pin.nMediaTypes; ++t) {
            const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
            out.types.push_back({type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                 type.clsMinorType ? *type.clsMinorType : GUID_NULL});
        }
        entry.pins.push_back(std::move(out));
    }
    return entry;
}
