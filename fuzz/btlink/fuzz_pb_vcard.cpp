// vCard name lines: any bytes as a line, in every code page the unit uses, and the same
// bytes as the module's name pieces of one entry, into the entry's 40-unit name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "system/BtMessages.h"
#include "PbFiles.h"
#include "PbVCard.h"
#include "ce/storage.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("HEADUNIT_ROOT", fuzzing::scratch_dir("vcard").c_str(), 1);
    CreateDirectoryW(u"\\Temp", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    for (UINT cp : {0u, 949u, 1251u, 65001u}) {
        auto name = btlink::PB_ParseVCard(line, cp);
        if (name && name->size() > btlink::PB_NAME_CHARS) std::abort();
    }
    // The same bytes as name pieces of up to 22 bytes each (the first byte is the part).
    btlink::CPhoneBook book;
    book.m_listKind = btlink::PB_LIST_MISSED;
    book.PB_IndStart(0);
    for (size_t at = 0; at < size; at += btlink::BT_DATA_MAX) {
        size_t n = std::min(size - at, btlink::BT_DATA_MAX);
        if (auto frame =
                btlink::BuildFrame(btlink::BT_PB_NAME_IND, static_cast<BYTE>(n), data + at))
            book.PB_IndName(*frame);
    }
    const BYTE number[] = {btlink::PB_NUM_CELL, '1'};
    book.PB_IndNumber(*btlink::BuildFrame(btlink::BT_PB_NUMBER_IND, 2, number));
    book.PB_IndEnd(0);
    DeleteFileW(btlink::PB_ListPath(btlink::PB_LIST_MISSED, false, book.m_addrText).c_str());
    return 0;
}
