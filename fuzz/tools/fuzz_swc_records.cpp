// Records as the interface manager sends them to the steering-wheel-key analyzer: any data
// word, size and bytes, with or without a lookup run asked for, may neither read past the
// record nor past the tables.
#include <cstddef>
#include <cstdint>

#include "WheelkeysDlg.h"
#include "system/FactoryTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    CSwcPortInfoDlg port;
    CSwcLookupTableDlg lookup;
    CWheelkeysDlg main(port, lookup);
    if (data[0] & 1) lookup.OnGet();
    ULONG_PTR word = (data[0] & 2) ? CDS_SWC_TEST_DATA : data[1];
    main.Dispatch(word, data + 2, static_cast<DWORD>(size - 2));
    // The same bytes as a table answer in whatever state the run is in.
    if (size >= 2 + 4 + 24) lookup.OnTable(data[1] | 0x80, data + 6);
    return 0;
}
