// The list files of the phone book and the assembly of downloaded entries.
#include "PbFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "system/BtLog.h"
#include "PbVCard.h"
#include "ce/codepage.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/wstring.h"

namespace btlink {
namespace {

// Lets a File close itself on each way out of a method. unique_ptr skips the deleter for a null
// pointer, so a failed Open needs no special care. The result of fclose is dropped here, so a
// writer that must know its data went out has to flush first.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File Open(const std::u16string& path, const char16_t* mode) {
    return File(_wfopen(path.c_str(), mode));
}

std::string Narrow(const std::u16string& text) {
    return ce::to_utf8(text);
}

T_PB_FILE_HEADER MakeHeader(const T_BT_DEVICE_INFO& device) {
    T_PB_FILE_HEADER header;
    header.version = PB_FILE_VERSION;
    std::memcpy(header.tag, "ZAL", 3);
    header.device = device;
    return header;
}

// The units of a zero-terminated field, never past its end.
std::u16string_view Field(const WCHAR* field, size_t units) {
    // The view points into the record itself and holds only while that field stays unchanged. A
    // 20-unit field without a terminator gives all 20 units.
    return {field, ce::wide_length(field, units)};
}

// Zeroes the whole field before copying, so no old text is left behind the terminator; the lists
// are compared byte by byte and would differ on such leftovers. `units` must be at least 1, and
// `text` must not point into `field`, since the fill would wipe it before the copy. Longer text is
// cut to units - 1.
void SetField(WCHAR* field, size_t units, std::u16string_view text) {
    size_t n = std::min(text.size(), units - 1);
    std::fill(field, field + units, u'\0');
    std::copy_n(text.data(), n, field);
}

template <size_t N>
bool Empty(const WCHAR (&field)[N]) {
    return field[0] == 0;
}

// Orders by UTF-16 code unit, not by language rules: "Zoe" comes before "adam", because capitals
// have the lower codes.
int CompareNames(const T_PB_CONTACT& a, const T_PB_CONTACT& b) {
    return Field(a.name, 50).compare(Field(b.name, 50));
}

}  // namespace

// Two capital hex digits for each byte in stored order, with leading zeros kept (0x0A gives "0A"):
// 12 characters and the terminator fill text[13] exactly.
std::u16string PB_AddrText(const BYTE addr[6]) {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", addr[0], addr[1], addr[2], addr[3],
                  addr[4], addr[5]);
    return ce::from_utf8(text);
}

// Builds the name from folder, bracketed address and kind: kind 1 outside flash gives
// "\Temp\[address]incoming.lst", while kind 0 has no suffix. The suffix table is indexed by kind,
// so its order must follow the kind values. An unknown kind gives an empty path, which
// PB_GetFilePath turns into false.
std::u16string PB_ListPath(BYTE kind, bool flash, std::u16string_view addrText) {
    static const char16_t* const kSuffix[PB_LIST_KINDS] = {u"", u"incoming", u"outgoing",
                                                           u"missed"};
    if (kind >= PB_LIST_KINDS) return {};
    std::u16string path = flash ? u"\\NAND FLASH\\[" : u"\\Temp\\[";
    path += addrText;
    path += u"]";
    path += kSuffix[kind];
    path += u".lst";
    return path;
}

std::u16string PB_FavoritePath(std::u16string_view addrText) {
    return u"\\NAND Flash\\[" + std::u16string(addrText) + u"]favorite.lst";
}

// One mutex for each file, made on first use and never removed, so the returned reference stays
// valid. The mutex is not recursive: a method that already holds a path's lock must use the
// Unlocked helpers, because PB_GetFileSize or PB_ReadAllRecords would lock the same path again.
std::mutex& PB_FileLock(std::u16string_view path) {
    static std::mutex mapLock;
    static std::map<std::u16string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard guard(mapLock);
    // Case is folded because the same folder is spelled in more than one way here ("\NAND FLASH\"
    // and "\NAND Flash\", "\Temp\" and "\TEMP\"); without it, two spellings of one file would get
    // two locks.
    auto& slot = locks[ce::fold_case(path)];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

namespace {

// Gives 0 for a missing file, a failed seek and an empty file alike. The caller holds the path's
// lock.
DWORD FileSizeUnlocked(const std::u16string& path) {
    File f = Open(path, u"rb");
    if (!f) return 0;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return 0;
    long size = std::ftell(f.get());
    return size > 0 ? static_cast<DWORD>(size) : 0;
}

// Reads the records behind the header; the caller holds the path's lock. `opened`, which may be
// null, tells a missing file from one that holds no records, as both return an empty vector.
std::vector<T_PB_CONTACT> ReadContactsUnlocked(const std::u16string& path, bool* opened) {
    std::vector<T_PB_CONTACT> records;
    if (opened) *opened = false;
    File f = Open(path, u"rb");
    if (!f) return records;
    if (opened) *opened = true;
    std::fseek(f.get(), 0, SEEK_END);
    long size = std::ftell(f.get());
    if (size < static_cast<long>(PB_HEADER_SIZE)) return records;  // no header, no records
    // The division drops a partial record at the end: a header with two and a half records behind
    // it counts as 2. If fread then delivers fewer, the vector shrinks to what really came.
    size_t n = (static_cast<size_t>(size) - PB_HEADER_SIZE) / PB_RECORD_SIZE;
    records.resize(n);
    std::fseek(f.get(), PB_HEADER_SIZE, SEEK_SET);
    size_t got = n ? std::fread(records.data(), PB_RECORD_SIZE, n, f.get()) : 0;
    records.resize(got);
    return records;
}

}  // namespace

DWORD PB_GetFileSize(const std::u16string& path) {
    std::lock_guard guard(PB_FileLock(path));
    return FileSizeUnlocked(path);
}

std::vector<T_PB_CONTACT> PB_ReadAllRecords(const std::u16string& path) {
    std::lock_guard guard(PB_FileLock(path));
    bool opened = false;
    std::vector<T_PB_CONTACT> records = ReadContactsUnlocked(path, &opened);
    if (opened) BtLog("[BT STD]  FileRead Success[%d] \n", static_cast<int>(records.size()));
    return records;
}

// Compares records only, byte for byte, so two lists with different headers can still be equal.
// Two files with no records are equal, but a file that can't be opened equals nothing, not even
// another missing one. The locks are taken one after the other, never together, so comparing a
// path with itself can't block.
bool PB_CompareFiles(const std::u16string& a, const std::u16string& b) {
    bool openA = false, openB = false;
    std::vector<T_PB_CONTACT> ra, rb;
    {
        std::lock_guard guard(PB_FileLock(a));
        ra = ReadContactsUnlocked(a, &openA);
    }
    {
        std::lock_guard guard(PB_FileLock(b));
        rb = ReadContactsUnlocked(b, &openB);
    }
    if (!openA || !openB || ra.size() != rb.size()) return false;
    return ra.empty() || std::memcmp(ra.data(), rb.data(), ra.size() * PB_RECORD_SIZE) == 0;
}

// Reads a single record without loading the list. `record` is written only after a whole record
// was read, so on false the caller keeps its old contents; an index past the end fails at the
// fread.
bool PB_ViewList(DWORD index, T_PB_CONTACT& record, const std::u16string& path, int listNo) {
    std::lock_guard guard(PB_FileLock(path));
    BtLog("[BT STD]  PB_ViewList... file open..[ %s ]  \n", Narrow(path).c_str());
    File f = Open(path, u"rb");
    if (!f) {
        BtLog("[BT STD]  PB_ViewList... file open failed..[ %s ]  \n", Narrow(path).c_str());
        return false;
    }
    // With listNo 1 the records are counted from behind the header, with any other value from the
    // first byte of the file.
    long offset = (listNo == 1 ? static_cast<long>(PB_HEADER_SIZE) : 0L) +
                  static_cast<long>(index) * static_cast<long>(PB_RECORD_SIZE);
    if (std::fseek(f.get(), offset, SEEK_SET) != 0) return false;
    T_PB_CONTACT read;
    if (std::fread(&read, PB_RECORD_SIZE, 1, f.get()) != 1) return false;
    record = read;
    return true;
}

// Puts dashes into a number in place, choosing the groups by length and by whether the second
// digit is 2. "0212345678" becomes "02-1234-5678", "0311234567" becomes "031-123-4567" and
// "15881234" becomes "1588-1234". Other lengths stay as they are. A number grouped here matches no
// shape again, so a second call changes nothing. The field must have 20 units; the longest result
// takes 13 and the terminator.
void PB_FormatNumber(WCHAR* number) {
    constexpr size_t kUnits = 20;
    // This has to be a copy: SetField clears the field before writing the result.
    std::u16string n(Field(number, kUnits));
    // Each shape is the group sizes; the digits are taken in order.
    const char* shape = nullptr;
    if (n.size() >= 2 && n[1] == u'2') {
        if (n.size() == 10)
            shape = "244";
        else if (n.size() == 9)
            shape = "234";
    } else if (n.size() == 10) {
        shape = "334";
    } else if (n.size() == 11) {
        shape = "344";
    } else if (n.size() == 8) {
        shape = "44";
    }
    if (!shape) {
        BtLog("not find form!!!!\n");
        return;
    }
    std::u16string out;
    size_t at = 0;
    for (const char* g = shape; *g; ++g) {
        if (!out.empty()) out += u'-';
        size_t count = static_cast<size_t>(*g - '0');
        out.append(n, at, count);
        at += count;
    }
    SetField(number, kUnits, out);
}

// Refreshes m_addrText from the current device and records the path for the current list kind, in
// flash for `where` 1 and in "\Temp\" otherwise. m_path therefore holds whichever location was
// asked for last, and the methods that read it depend on that earlier call.
bool CPhoneBook::PB_GetFilePath(int where) {
    m_addrText = PB_AddrText(m_device.addr);
    std::u16string path = PB_ListPath(m_listKind, where == 1, m_addrText);
    if (path.empty()) {
        BtLog("[BT STD]  not defined pb type!!! error path \n");
        return false;
    }
    m_path[m_listKind] = path;
    return true;
}

// Puts the downloaded list in place of the stored one. The temp file is deleted only after the
// copy succeeded, so a failure leaves it there. Afterwards m_path points at the flash file.
bool CPhoneBook::PB_CopyToNand() {
    if (!PB_GetFilePath(0)) return false;
    std::u16string temp = m_path[m_listKind];
    PB_GetFilePath(1);
    std::u16string flash = m_path[m_listKind];
    // Both locks are taken in one step, which keeps two threads that need the same pair from each
    // holding one and waiting for the other.
    std::scoped_lock guard(PB_FileLock(temp), PB_FileLock(flash));
    // The stored list stays whole until the new one is on the medium: a power cut leaves one.
    if (!ce::storage::copy_file_atomic(temp, flash)) {
        BtLog("[BT STD]  PB_CopyToNand failed [%s]\n", Narrow(temp).c_str());
        return false;
    }
    DeleteFileW(temp.c_str());
    return true;
}

// Mode "wb" empties an existing file, so this starts a list afresh with nothing but the header for
// the current device.
bool CPhoneBook::WriteHeaderFile(const std::u16string& path) {
    std::lock_guard guard(PB_FileLock(path));
    File f = Open(path, u"wb");
    if (!f) return false;
    T_PB_FILE_HEADER header = MakeHeader(m_device);
    return std::fwrite(&header, PB_HEADER_SIZE, 1, f.get()) == 1;
}

// Writes to wherever m_path points for the contacts, so PB_GetFilePath must have run for that list
// and location first.
bool CPhoneBook::PB_CreateFile() {
    if (!WriteHeaderFile(m_path[PB_LIST_CONTACTS])) {
        BtLog("[BT STD]  PB_CreateFile! no exist file!\n");
        return false;
    }
    BtLog("[Bluetooth  ] PB_CreateFile! OK![%d]\n", static_cast<int>(sizeof(T_BT_DEVICE_INFO)));
    return true;
}

// Builds the temp path itself instead of taking it from m_path, but still relies on m_addrText
// being set already.
bool CPhoneBook::PB_CreateTempFile() {
    if (!WriteHeaderFile(PB_ListPath(PB_LIST_CONTACTS, false, m_addrText))) {
        BtLog("[BT STD]  PB_CreateTempFile! no exist file!\n");
        return false;
    }
    BtLog("[Bluetooth  ] PB_CreateTempFile! OK![%d]\n", static_cast<int>(sizeof(T_BT_DEVICE_INFO)));
    return true;
}

bool CPhoneBook::CheckHeader() {
    const std::u16string& path = m_path[PB_LIST_CONTACTS];
    std::lock_guard guard(PB_FileLock(path));
    // "rb+" opens only an existing file and doesn't empty it, so the records behind the header
    // survive when the header is rewritten.
    File f = Open(path, u"rb+");
    if (!f) return false;
    T_PB_FILE_HEADER header{};
    size_t got = std::fread(&header, 1, PB_HEADER_SIZE, f.get());
    if (got < PB_HEADER_SIZE)
        BtLog("[%s] file header size error read[%d] !!!!!!!!!!!!!!!!!!!!!![%d][%d]\n",
              "CheckHeader", static_cast<int>(got), reinterpret_cast<BYTE*>(&header)[1],
              static_cast<int>(PB_HEADER_SIZE));
    if (header.version != PB_FILE_VERSION)
        BtLog("[%s] file version error [%d]!!!!!!!!!!!!!!!!!!!!!\n", "CheckHeader", header.version);
    if (std::memcmp(&header.device, &m_device, sizeof m_device) != 0) {
        T_PB_FILE_HEADER fresh = MakeHeader(m_device);
        // Besides moving back to the start, the seek is required by C between a read and a write
        // on the same stream.
        std::fseek(f.get(), 0, SEEK_SET);
        std::fwrite(&fresh, PB_HEADER_SIZE, 1, f.get());
    }
    return true;
}

bool CPhoneBook::PB_CheckFile() {
    const std::u16string& path = m_path[PB_LIST_CONTACTS];
    BtLog("[PB_CheckFile] %s \n", Narrow(path).c_str());
    std::lock_guard guard(PB_FileLock(path));
    return static_cast<bool>(Open(path, u"rb"));
}

// Appends m_entry to the temp file of the current list kind; PB_IndEnd uses it for contacts as
// well as call lists. Mode "ab" creates the file if it isn't there.
bool CPhoneBook::PB_WriteCallLog() {
    if (!PB_GetFilePath(0)) return false;
    const std::u16string path = m_path[m_listKind];
    std::lock_guard guard(PB_FileLock(path));
    File f = Open(path, u"ab");
    if (!f) {
        std::fill(std::begin(m_entry.name), std::end(m_entry.name), u'\0');
        BtLog("[BT STD]  Write file open error!!\n");
        return false;
    }
    // An entry without a name gets its first number as its name, tried in the order cell, etc,
    // work, home. An entry that has only a fax number becomes "Caller Unknown".
    if (Empty(m_entry.name)) {
        const WCHAR* pick = nullptr;
        for (const WCHAR* field :
             {m_entry.cell_num, m_entry.etc_num, m_entry.work_num, m_entry.home_num}) {
            if (field[0] != 0) {
                pick = field;
                break;
            }
        }
        SetField(m_entry.name, 50, pick ? Field(pick, 20) : u"Caller Unknown");
    }
    return std::fwrite(&m_entry, PB_RECORD_SIZE, 1, f.get()) == 1;
}

// Sorts the stored contacts by name, ascending for order 1 and descending for 0; any other value
// keeps the order. The sorted list is written to a work file first and then copied over the stored
// one. Returns false if the list can't be opened or is empty, or if the work file can't be
// written.
bool CPhoneBook::PB_ListSortName(int order) {
    // Called for its effect on m_addrText, which the next line needs; the list sorted is the
    // contacts list whatever m_listKind is.
    PB_GetFilePath(1);
    const std::u16string path = PB_ListPath(PB_LIST_CONTACTS, true, m_addrText);
    const std::u16string work = u"\\TEMP\\temp.lst";
    std::scoped_lock guard(PB_FileLock(path), PB_FileLock(work));
    bool opened = false;
    std::vector<T_PB_CONTACT> records = ReadContactsUnlocked(path, &opened);
    if (!opened) {
        BtLog("[BT STD]  PB_ListSortName... file open failed..[ %s ]  \n", Narrow(path).c_str());
        return false;
    }
    if (records.empty()) {
        BtLog("There is no item!!!\n");
        return false;
    }
    std::vector<T_PB_CONTACT> sorted = records;
    if (order == 1)
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return CompareNames(a, b) < 0; });
    else if (order == 0)
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return CompareNames(a, b) > 0; });
    {
        File f = Open(work, u"wb");
        if (!f) {
            BtLog("[BT STD]  PB_ListSortName..temp file create failed...[%d] \n",
                  static_cast<int>(m_listKind));
            return false;
        }
        T_PB_FILE_HEADER header = MakeHeader(m_device);
        // fwrite may only fill the stream's buffer, so the flush is part of the check: a full
        // medium shows up here, before the work file can replace the list.
        bool ok =
            std::fwrite(&header, PB_HEADER_SIZE, 1, f.get()) == 1 &&
            std::fwrite(sorted.data(), PB_RECORD_SIZE, sorted.size(), f.get()) == sorted.size() &&
            std::fflush(f.get()) == 0;
        if (!ok) {
            // The file has to be closed before it can be deleted.
            f.reset();
            DeleteFileW(work.c_str());
            BtLog("[BT STD]  PB_ListSortName..temp file create failed...[%d] \n",
                  static_cast<int>(m_listKind));
            return false;
        }
    }
    // The list in flash is rewritten only if sorting moved something; one that is already in order
    // costs no flash write.
    if (std::memcmp(records.data(), sorted.data(), records.size() * PB_RECORD_SIZE) != 0) {
        BtLog("[BT STD]  PB_SortList::Copy file!!\n");
        if (!ce::storage::copy_file_atomic(work, path))
            BtLog("[BT STD]  PB_SortList::Copy failed [%d]\n", static_cast<int>(GetLastError()));
    } else {
        BtLog("[BT STD]  PB_SortList::Same File!!\n");
    }
    DeleteFileW(work.c_str());
    return true;
}

// Looks a number up in the stored contacts and gives the name of the first matching record in file
// order. True doesn't mean a match: if no record has the number, callerName is empty and the
// result is still true. `room` counts the units of callerName with its terminator and must not be
// 0.
bool CPhoneBook::PB_CheckID(const WCHAR* number, WCHAR* callerName, size_t room) {
    PB_GetFilePath(1);
    const std::u16string path = PB_ListPath(PB_LIST_CONTACTS, true, m_addrText);
    std::vector<T_PB_CONTACT> records;
    DWORD size = 0;
    {
        // Size and records are read under one lock, so they describe the same state of the file.
        // The search then runs on the copy, with the lock released.
        std::lock_guard guard(PB_FileLock(path));
        size = FileSizeUnlocked(path);
        bool opened = false;
        if (size > sizeof(T_BT_DEVICE_INFO)) records = ReadContactsUnlocked(path, &opened);
    }
    if (size <= sizeof(T_BT_DEVICE_INFO)) {
        BtLog("[Bluetooth  ] PB_CheckFindID failed\n");
        SetField(callerName, room, u"");
        return false;
    }
    BtLog("[BT STD]  PB_CheckID filesize = %d itemnum %d\n ",
          static_cast<int>(size - sizeof(T_BT_DEVICE_INFO)),
          static_cast<int>((size - sizeof(T_BT_DEVICE_INFO)) / PB_RECORD_SIZE));
    std::u16string_view wanted = Field(number, 20);
    std::u16string found;
    for (const T_PB_CONTACT& r : records) {
        struct Probe {
            const WCHAR* field;
            const char* log;
        };
        const Probe probes[] = {
            {r.cell_num, "find same cell num !!!!\n"}, {r.etc_num, "find same etc num!!!!%s\n"},
            {r.fax_num, "find fax_num!!!!\n"},         {r.home_num, "find home_num!!!\n"},
            {r.work_num, "find work_num!!!\n"},
        };
        bool hit = false;
        for (const Probe& p : probes) {
            // The texts must be equal as a whole: "010-1234-5678" doesn't find "01012345678". An
            // empty number is ruled out because it would match the first record with an unused
            // field.
            if (!wanted.empty() && Field(p.field, 20) == wanted) {
                std::string shown = ce::to_utf8(wanted);
                BtLog(p.log, shown.c_str());
                hit = true;
                break;
            }
        }
        if (hit) {
            found = Field(r.name, 50);
            break;
        }
    }
    if (found.size() > 21) found.resize(21);
    SetField(callerName, room, found);
    return true;
}

void CPhoneBook::ClearLines() {
    m_firstLine.clear();
    m_secondLine.clear();
    m_fnLine.clear();
    m_nLine.clear();
    m_chooseFn = false;
}

// State 1 starts a download and state 0 ends it; other values do nothing. m_dropped and m_ended
// outlive the end and are cleared only by the next start, but m_count is zeroed at the end, so
// whoever needs it must read it before this call. During a call, a start leaves m_count as it is.
void CPhoneBook::PB_StateInd(BYTE state, bool callInProgress, DWORD now) {
    if (state == 0) {
        BtLog("[BT STD]  PB_STATE_IND::bt_pb_none num[%d] type[%d] total time [%d]\n",
              static_cast<int>(m_count), static_cast<int>(m_listKind),
              static_cast<int>(now - m_downloadStart));
        if (m_dropped)
            BtLog("[BT STD]  phone-book download: %d garbled entries dropped\n",
                  static_cast<int>(m_dropped));
        if (m_entryOpen) DropEntry();  // its end never came
        m_count = 0;
    } else if (state == 1) {
        if (!callInProgress) m_count = 0;
        m_dropped = 0;
        m_ended = 0;
        m_downloadStart = now;
    }
}

// Marks the open entry as bad and keeps the first reason only. Nothing is dropped yet: later
// pieces are still taken in, and PB_IndEnd discards the whole. The pointer is kept, not the text,
// so pass a string literal.
void CPhoneBook::Garble(const char* why) {
    if (!m_garbled) m_garbled = why;
}

// Handles a piece that arrives with no entry open, as when the start frame was lost. The entry is
// opened already garbled, so its remaining pieces gather there and are dropped at its end instead
// of being stored as half an entry.
void CPhoneBook::OpenEntryFor(const char* piece) {
    if (m_entryOpen) return;
    m_entry = T_PB_CONTACT{};
    ClearLines();
    m_entryOpen = true;
    m_namePiece = false;
    Garble(piece);
}

// Counts and logs the entry, then clears all of it. The reason is logged before m_garbled is
// reset; with none set, the entry was cut off before its end.
void CPhoneBook::DropEntry() {
    ++m_dropped;
    BtLog("[BT STD]  phone-book entry dropped: %s\n", m_garbled ? m_garbled : "its end never came");
    m_entry = T_PB_CONTACT{};
    ClearLines();
    m_entryOpen = false;
    m_garbled = nullptr;
}

// Abandons the download: the open entry goes without being counted as dropped, and the temp file
// of the current list kind is deleted. The stored list isn't touched.
void CPhoneBook::PB_DiscardDownload() {
    m_entry = T_PB_CONTACT{};
    ClearLines();
    m_entryOpen = false;
    m_garbled = nullptr;
    m_count = 0;
    if (!PB_GetFilePath(0)) return;
    const std::u16string temp = m_path[m_listKind];
    std::lock_guard guard(PB_FileLock(temp));
    DeleteFileW(temp.c_str());
}

// Accepts digits and the signs used in dialling, so "+82 (10) 1234" passes and "010x" doesn't.
// Empty text passes too.
bool PB_IsDialText(std::u16string_view number) {
    return std::all_of(number.begin(), number.end(), [](char16_t c) {
        return (c >= u'0' && c <= u'9') ||
               std::u16string_view(u"+*#,;pPwW()-./ ").find(c) != std::u16string_view::npos;
    });
}

void CPhoneBook::PB_IndStart(DWORD now) {
    BtLog("\n[BT STD]  BT_PB_IND_START[%d]\n", static_cast<int>(m_count));
    if (m_entryOpen) DropEntry();  // the entry before never ended
    m_entryStart = now;
    m_entry = T_PB_CONTACT{};
    ClearLines();
    m_entryOpen = true;
    m_namePiece = false;
    m_garbled = nullptr;
}

// The first byte says which piece this is: 0 and 1 belong to the name line, 2 and 3 to a folded
// continuation, and the odd value closes its line. "FN:Ki" as part 0 and "m" as part 1 leave
// "FN:Kim" in m_fnLine; a continuation closed by part 3 is then added to that same line, as
// m_chooseFn still selects it.
void CPhoneBook::PB_IndName(const T_BT_MSG& frame) {
    std::span<const BYTE> data = FrameData(frame);
    if (data.empty()) return;
    OpenEntryFor("a name piece without its entry's start");
    m_namePiece = true;
    BYTE part = data[0];
    std::string_view text(reinterpret_cast<const char*>(data.data() + 1), data.size() - 1);
    if (part > 3) {
        Garble("a name piece of no known part");
        return;
    }
    // Lines longer than the line buffer are cut, not carried over.
    auto append = [](std::string& buffer, std::string_view piece, size_t limit) {
        // The comparison comes first because the sizes are unsigned: a buffer already past the
        // limit would otherwise give a huge room.
        size_t room = limit > buffer.size() ? limit - buffer.size() : 0;
        buffer.append(piece.substr(0, room));
    };
    if (part == 0 || part == 1) {
        // Only the piece that opens a line is checked, and it must hold the whole property name
        // with its ";" or ":". "N;CHARSET=UTF-8:Kim" passes; "NOTE:x" begins with N but is
        // garbled, and so is a lone "F".
        if (m_firstLine.empty()) {
            if (text.starts_with("FN"))
                m_chooseFn = true;
            else if (text.starts_with("N"))
                m_chooseFn = false;
            // A line opens with its property's name, then its parameters or its value.
            const size_t nameEnd = text.find_first_of(";:");
            const std::string_view property = text.substr(0, nameEnd);
            if (!text.empty() && (nameEnd == text.npos || (property != "FN" && property != "N")))
                Garble("a name line that opens with no name property");
        }
        append(m_firstLine, text, kLineSize - 1);
        if (part == 1) {
            BtLog("[BT STD]  BT_PB_NAME_IND::first_line_finish[length %d]\n",
                  static_cast<int>(m_firstLine.size()));
            (m_chooseFn ? m_fnLine : m_nLine) = m_firstLine;
            m_firstLine.clear();
        }
    } else if (part == 2 || part == 3) {
        if (!m_firstLine.empty() || (m_fnLine.empty() && m_nLine.empty()))
            Garble("a folded line without the line it goes on");
        append(m_secondLine, text, kLineSize - 1);
        if (part == 3) {
            BtLog("[BT STD]  BT_PB_NAME_IND::multiline::second_line_finish[length %d]\n",
                  static_cast<int>(m_secondLine.size()));
            std::string& line = m_chooseFn ? m_fnLine : m_nLine;
            // A quoted-printable line folded after its soft-break "=": give the decoder
            // the line break it removes.
            bool qp = line.find("QUOTED-PRINTABLE") != std::string::npos ||
                      line.find("quoted-printable") != std::string::npos;
            // "=EA=B0=" continued by "=80" has to be joined with the break between them; put
            // together directly, the text would read "=EA=B0==80".
            if (qp && !line.empty() && line.back() == '=') append(line, "\r\n", kValueSize - 1);
            append(line, m_secondLine, kValueSize - 1);
            m_secondLine.clear();
        }
    }
}

// Stores one number in the field for its kind; a second number of the same kind replaces the
// first. An unknown kind garbles the entire entry.
void CPhoneBook::PB_IndNumber(const T_BT_MSG& frame) {
    std::span<const BYTE> data = FrameData(frame);
    if (data.empty()) return;
    OpenEntryFor("a number without its entry's start");
    WCHAR* field = nullptr;
    switch (data[0]) {
        case PB_NUM_FAX:
            field = m_entry.fax_num;
            break;
        case PB_NUM_CELL:
            field = m_entry.cell_num;
            break;
        case PB_NUM_WORK:
            field = m_entry.work_num;
            break;
        case PB_NUM_HOME:
            field = m_entry.home_num;
            break;
        case PB_NUM_ETC:
            field = m_entry.etc_num;
            break;
        default:
            BtLog("[BT STD]  BT_PB_NUMBER_IND unknown kind[%d]\n", data[0]);
            Garble("a number of no known kind");
            return;
    }
    const std::u16string digits =
        ce::widen({reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1}, ce::kLatin1)
            .value_or(u"");
    // The check covers the full text, before SetField cuts it to 19 characters, so damage in the
    // cut part still counts.
    if (!PB_IsDialText(digits)) Garble("a number with a character no number holds");
    SetField(field, 20, digits);
}

// Decides the fate of the entry. A garbled one is dropped, one without any number is silently
// passed over, and the rest go to the temp file. True means that a record was written. m_ended
// counts each entry that was open when its end came, whichever way it went.
bool CPhoneBook::PB_IndEnd(DWORD now) {
    if (!m_entryOpen) {
        BtLog("[BT STD]  BT_PB_IND_END without its entry\n");
        return false;
    }
    ++m_ended;
    bool stored = false;
    bool anyNumber = !Empty(m_entry.cell_num) || !Empty(m_entry.home_num) ||
                     !Empty(m_entry.work_num) || !Empty(m_entry.etc_num) || !Empty(m_entry.fax_num);
    // These checks must run before m_garbled is tested below. Text left in either buffer means
    // that the closing piece, part 1 or 3, never arrived.
    if (!m_firstLine.empty() || !m_secondLine.empty()) Garble("a name line that never ended");
    // Only the contacts list demands a name piece; an entry of another list may come with just a
    // number, and PB_WriteCallLog then names it.
    if (anyNumber && m_listKind == PB_LIST_CONTACTS && !m_namePiece)
        Garble("a contact without its name line");
    std::optional<std::u16string> name;
    // The FN line wins over the N line when both came.
    const std::string& line = !m_fnLine.empty() ? m_fnLine : m_nLine;
    if (anyNumber && !m_garbled && !line.empty()) {
        name = PB_ParseVCard(line, m_codePage);
        if (!name)
            Garble("a name line without a value");
        else if (!PB_IsCleanName(*name))
            Garble("a name that is not valid in its code page");
    }
    if (m_garbled) {
        DropEntry();
        return false;
    }
    if (anyNumber) {
        if (name) SetField(m_entry.name, 50, *name);
        if (PB_WriteCallLog()) {
            ++m_count;
            stored = true;
        }
        BtLog("[BT STD]  BT_PB_IND_END [%d] Total [%d] tickcount[%d]\n\n\n",
              static_cast<int>(ce::wide_length(m_entry.name, 50)), static_cast<int>(m_count),
              static_cast<int>(now - m_entryStart));
    }
    // Nothing of this entry is left for the next one.
    m_entry = T_PB_CONTACT{};
    ClearLines();
    m_entryOpen = false;
    return stored;
}

}  // namespace btlink
