#pragma once
// The phone book and call lists of each paired phone: 300-byte records in files named
// after the phone's address, downloaded entry by entry into "\Temp\" and copied to
// "\NAND FLASH\" at the end; the contact file starts with a 70-byte header naming the
// phone. Every file operation holds that file's lock, so the receive thread and the
// screens never see a file half written.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "system/BtFrame.h"
#include "ce/types.h"

namespace btlink {

#pragma pack(push, 2)  // the file layout, with its UTF-16 fields aligned
// The phone that is connected or was connected last.
struct T_BT_DEVICE_INFO {
    BYTE addr[6] = {};
    WCHAR name[30] = {};
};
struct T_PB_FILE_HEADER {
    BYTE version = 0;
    char tag[3] = {};
    T_BT_DEVICE_INFO device;
};
struct T_PB_CONTACT {
    WCHAR name[50] = {};
    WCHAR cell_num[20] = {};
    WCHAR home_num[20] = {};
    WCHAR work_num[20] = {};
    WCHAR etc_num[20] = {};
    WCHAR fax_num[20] = {};
};
#pragma pack(pop)
static_assert(sizeof(T_BT_DEVICE_INFO) == 66);
static_assert(sizeof(T_PB_FILE_HEADER) == 70);
static_assert(sizeof(T_PB_CONTACT) == 300);

inline constexpr BYTE PB_FILE_VERSION = 10;
inline constexpr size_t PB_HEADER_SIZE = sizeof(T_PB_FILE_HEADER);
inline constexpr size_t PB_RECORD_SIZE = sizeof(T_PB_CONTACT);

// List kinds; the screens number them from 1 and add 5 for favourites.
enum : BYTE {
    PB_LIST_CONTACTS = 0,
    PB_LIST_INCOMING = 1,
    PB_LIST_OUTGOING = 2,
    PB_LIST_MISSED = 3,
    PB_LIST_KINDS = 4,
};

// Number kinds of the number indication.
enum : BYTE { PB_NUM_FAX = 0, PB_NUM_CELL = 1, PB_NUM_WORK = 2, PB_NUM_HOME = 3, PB_NUM_ETC = 4 };

// "0A1B00FF0120": the address as 12 upper-case hex digits.
std::u16string PB_AddrText(const BYTE addr[6]);
// The file of a list kind: "\NAND FLASH\[..]incoming.lst" with flash, else under "\Temp\";
// "" for an unknown kind.
std::u16string PB_ListPath(BYTE kind, bool flash, std::u16string_view addrText);
// "\NAND Flash\[..]favorite.lst".
std::u16string PB_FavoritePath(std::u16string_view addrText);

// The lock of one list file (names compare without regard to case).
std::mutex& PB_FileLock(std::u16string_view path);

// Size in bytes, 0 when the file does not open.
DWORD PB_GetFileSize(const std::u16string& path);
// The records of a contact file (after its header); empty when the file does not open or
// is shorter than its header.
std::vector<T_PB_CONTACT> PB_ReadAllRecords(const std::u16string& path);
// Both contact files open and hold the same records.
bool PB_CompareFiles(const std::u16string& a, const std::u16string& b);
// Record `index` of a file: list number 1 is a contact file (records after the header),
// any other a list of records only. False when the file or the record is not there.
bool PB_ViewList(DWORD index, T_PB_CONTACT& record, const std::u16string& path, int listNo);

// A caller number in place (code page 949 shows numbers with dashes): 2-4-4 or 2-3-4 for
// Seoul numbers of 10 or 9 digits, 3-3-4 for 10 digits, 3-4-4 for 11, 4-4 for 8; any other
// number stays as it is. `number` holds 20 units.
void PB_FormatNumber(WCHAR* number);

// The download state and the files of the connected phone.
class CPhoneBook {
public:
    UINT m_codePage = 0;  // the configured page for 8-bit names (0: system default)
    // The list downloaded or shown: set by the window's thread, read by the link's.
    std::atomic<BYTE> m_listKind = PB_LIST_CONTACTS;
    T_BT_DEVICE_INFO m_device;  // the phone whose files these are
    std::u16string m_addrText;
    std::u16string m_path[PB_LIST_KINDS];  // the last path built per kind
    T_PB_CONTACT m_entry;                  // the entry under construction
    DWORD m_count = 0;                     // entries stored in this download
    DWORD m_downloadStart = 0;
    DWORD m_entryStart = 0;

    // Rebuilds the address text and the current kind's path (1 flash, else "\Temp\");
    // false for an unknown kind.
    bool PB_GetFilePath(int where);
    // Copies the current kind's "\Temp\" file over its flash file and deletes it.
    bool PB_CopyToNand();
    // Creates (or empties) the file in the contact slot with the current device's header.
    bool PB_CreateFile();
    // The same for "\Temp\[..].lst" of the current device.
    bool PB_CreateTempFile();
    // Rewrites the contact slot file's header when it names another device record.
    bool CheckHeader();
    // The contact slot's file opens.
    bool PB_CheckFile();
    // Appends the entry to the current kind's "\Temp\" file; an entry without a name
    // takes its first number (cell, etc, work, home) or "Caller Unknown".
    bool PB_WriteCallLog();
    // Sorts the flash contact file by name: 1 ascending, 0 descending.
    bool PB_ListSortName(int order);
    // The name of the first contact holding the number (cell, etc, fax, home, work) in
    // callerName (cut to 21 characters, `room` units with the terminator); "" when none.
    // False when the contact file is missing or holds no header.
    bool PB_CheckID(const WCHAR* number, WCHAR* callerName, size_t room);

    // Phone-book indications on the receive thread. The frames carry no checksum, so an
    // entry is judged as it comes: its pieces in their order (start, name line pieces,
    // numbers, end), each number of digits and dial characters, its name valid in its
    // code page, and a contact its name line (it may be empty; a call-list entry may have
    // none). An entry that fails is dropped whole, logged with the reason and counted
    // in m_dropped; it is never stored.
    void PB_StateInd(BYTE state, bool callInProgress, DWORD now);
    void PB_IndStart(DWORD now);
    void PB_IndName(const T_BT_MSG& frame);
    void PB_IndNumber(const T_BT_MSG& frame);
    // True when the entry was stored (the count grew).
    bool PB_IndEnd(DWORD now);
    // A download given up: the entry under way goes, and so does the current kind's
    // "\Temp\" file; the stored list is not touched.
    void PB_DiscardDownload();

    DWORD m_dropped = 0;  // garbled entries dropped in this download
    DWORD m_ended = 0;    // entries whose end came in this download, stored or not

private:
    bool WriteHeaderFile(const std::u16string& path);
    void ClearLines();
    // Marks the entry under way as garbled (the first reason stays); an entry piece
    // without its start opens an entry that is garbled from the first.
    void Garble(const char* why);
    void OpenEntryFor(const char* piece);
    void DropEntry();

    static constexpr size_t kLineSize = 260;
    static constexpr size_t kValueSize = 1024;
    std::string m_firstLine;
    std::string m_secondLine;
    std::string m_fnLine;
    std::string m_nLine;
    bool m_chooseFn = false;
    bool m_entryOpen = false;
    bool m_namePiece = false;  // the entry brought a name piece
    const char* m_garbled = nullptr;
};

// The characters a stored number may hold: digits, the dial characters + * # , ; p w and
// the separators phones write into numbers ( ) - . / and the space.
bool PB_IsDialText(std::u16string_view number);

}  // namespace btlink
