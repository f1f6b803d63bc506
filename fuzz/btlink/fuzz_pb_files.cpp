// Contact and call-list files as they may be found on the flash: any bytes as a contact
// file and as a call list are read, looked up, checked, repaired and sorted without
// reading past a record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "PbFiles.h"
#include "ce/storage.h"
#include "fuzz_scratch.h"

namespace {

void WriteUnitFile(const std::u16string& path, const uint8_t* data, size_t size) {
    FILE* f = _wfopen(path.c_str(), u"wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("HEADUNIT_ROOT", fuzzing::scratch_dir("pbfiles").c_str(), 1);
    CreateDirectoryW(u"\\Temp", nullptr);
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    btlink::CPhoneBook book;
    book.m_addrText = btlink::PB_AddrText(book.m_device.addr);
    const std::u16string contacts =
        btlink::PB_ListPath(btlink::PB_LIST_CONTACTS, true, book.m_addrText);
    const std::u16string missed =
        btlink::PB_ListPath(btlink::PB_LIST_MISSED, true, book.m_addrText);
    WriteUnitFile(contacts, data, size);
    WriteUnitFile(missed, data, size);

    auto records = btlink::PB_ReadAllRecords(contacts);
    if (!records.empty() && records.size() * btlink::PB_RECORD_SIZE + btlink::PB_HEADER_SIZE > size)
        std::abort();
    btlink::T_PB_CONTACT one;
    btlink::PB_ViewList(static_cast<DWORD>(size % 7), one, contacts, 1);
    btlink::PB_ViewList(static_cast<DWORD>(size % 5), one, missed, 4);
    WCHAR caller[23];
    book.PB_CheckID(u"0101234567", caller, 23);
    if (caller[22] != 0) std::abort();
    btlink::PB_FormatNumber(one.cell_num);
    book.m_path[btlink::PB_LIST_CONTACTS] = contacts;
    book.CheckHeader();
    book.PB_ListSortName(1);
    return 0;
}
