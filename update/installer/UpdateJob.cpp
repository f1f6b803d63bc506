// The update job. Destinations are never deleted before their replacement is in place:
// each old destination is renamed to its backup name, the new copy is made and verified,
// and only then are the backups deleted. A job that fails puts every old destination back,
// and a job cut short (power, a pulled card) is undone by the next start, so the unit keeps
// a complete set of folders, old or new.
#include "UpdateJob.h"

#include <iniparser/iniparser.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ce/codepage.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/message.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/wstring.h"

namespace {

constexpr std::u16string_view kApp = UPDATE_APP_FOLDER;
constexpr size_t kSrcMax = sizeof(T_UPDATE_PAIR::src) - 1;
constexpr size_t kDstMax = sizeof(T_UPDATE_PAIR::dst) - 1;
constexpr size_t kCrcLine = 1024;  // a list line holds up to 1023 characters

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (path.empty() || (path.back() != u'\\' && path.back() != u'/')) path += u'\\';
    path += name;
    return path;
}

std::u16string AppPath(std::u16string_view name) {
    return Join(kApp, name);
}

std::u16string Wide(const char* text) {
    return ce::widen(text, CP_ACP).value_or(std::u16string());
}

void Debug(const std::u16string& line) {
    OutputDebugStringW(line.c_str());
}

int Percent(double done, double total) {
    if (total <= 0) return 100;
    double p = done / total * 100.0;
    return p >= 100.0 ? 100 : (p <= 0 ? 0 : static_cast<int>(p));
}

void Show(T_UPDATE_JOB& job, const std::u16string& text) {
    job.screen->SetText(text.c_str());
}

bool Exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Calls f for every entry of folder but "." and ".."; -1 when the folder cannot be
// listed, else the number of entries.
template <class F>
int ForEachEntry(std::u16string_view folder, F&& f) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(Join(folder, u"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return -1;
    int entries = 0;
    do {
        std::u16string_view name(fd.cFileName, ce::wide_length(fd.cFileName, MAX_PATH));
        if (name == u"." || name == u"..") continue;
        ++entries;
        f(fd, Join(folder, name));
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return entries;
}

// -1 when the folder cannot be listed, else its number of entries.
int WalkTree(std::u16string_view folder, double& bytes, int& files) {
    return ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd, const std::u16string& path) {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            WalkTree(path, bytes, files);
        } else {
            bytes += fd.nFileSizeLow;
            ++files;
        }
    });
}

// False when the top folder cannot be listed or is empty.
bool MeasureTree(std::u16string_view folder, double& bytes, int& files) {
    bytes = 0;
    files = 0;
    return WalkTree(folder, bytes, files) > 0;
}

// The logs are UTF-16LE without a byte-order mark.
bool OpenLog(T_UPDATE_JOB& job, std::u16string_view name) {
    job.log =
        CreateFileW(AppPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (job.log == INVALID_HANDLE_VALUE) {
        Debug(ce::format(u"[SYSREFRESH] ERROR: cannot create %s (%d)\r\n", AppPath(name).c_str(),
                         static_cast<int>(GetLastError())));
        return false;
    }
    return true;
}

void WriteLog(T_UPDATE_JOB& job, const std::u16string& line) {
    if (job.log == INVALID_HANDLE_VALUE) return;
    std::vector<uint8_t> bytes;
    bytes.reserve(line.size() * 2);
    for (char16_t c : line) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    DWORD written = 0;
    WriteFile(job.log, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void CloseLog(T_UPDATE_JOB& job) {
    if (job.log != INVALID_HANDLE_VALUE) CloseHandle(job.log);
    job.log = INVALID_HANDLE_VALUE;
}

std::vector<std::u16string_view> Components(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    std::u16string x(a), y(b);
    return _wcsicmp(x.c_str(), y.c_str()) == 0;
}

// A destination is a full path of a folder below the root, written without "." or ".."
// steps, that neither holds the update folder nor lies in it (deleting either would
// destroy the job's own sources). Gives it with single backslashes and no trailing one.
std::optional<std::u16string> CheckDestination(const std::u16string& dst) {
    if (dst.empty() || (dst[0] != u'\\' && dst[0] != u'/')) return std::nullopt;
    auto parts = Components(dst);
    if (parts.empty()) return std::nullopt;
    for (auto part : parts)
        if (part == u"." || part == u"..") return std::nullopt;
    auto app = Components(kApp);
    size_t common = std::min(parts.size(), app.size());
    bool overlaps = true;
    for (size_t i = 0; i < common && overlaps; ++i) overlaps = SameName(parts[i], app[i]);
    if (overlaps) return std::nullopt;
    std::u16string clean;
    for (auto part : parts) {
        clean += u'\\';
        clean += part;
    }
    return clean;
}

// A source is one folder name in the update folder.
bool CheckSource(const std::u16string& src) {
    return !src.empty() && src != u"." && src != u".." &&
           src.find_first_of(u"\\/:") == std::u16string::npos;
}

bool ReadPair(const dictionary* ini, int n, T_UPDATE_PAIR& pair, int& rejected) {
    char key[32];
    std::snprintf(key, sizeof key, "Destination:dst%d", n);
    const char* dst = iniparser_getstring(ini, key, nullptr);
    std::snprintf(key, sizeof key, "Source:src%d", n);
    const char* src = iniparser_getstring(ini, key, nullptr);
    if (!dst || !src) return false;
    std::optional<std::u16string> wideDst;
    std::optional<std::string> narrowDst;
    bool ok = std::strlen(src) <= kSrcMax && std::strlen(dst) <= kDstMax;
    if (ok) ok = CheckSource(Wide(src));
    if (ok) ok = (wideDst = CheckDestination(Wide(dst))).has_value();
    if (ok)
        ok = (narrowDst = ce::narrow(*wideDst, CP_ACP)).has_value() && narrowDst->size() <= kDstMax;
    if (!ok) {
        Debug(ce::format(u"[SYSREFRESH] ERROR: pair %d refused (src \"%hs\", dst \"%hs\")\r\n", n,
                         src, dst));
        ++rejected;
        return false;
    }
    pair.enabled = 1;
    std::memcpy(pair.src, src, std::strlen(src) + 1);
    std::memcpy(pair.dst, narrowDst->c_str(), narrowDst->size() + 1);
    return true;
}

// What the INI reader found wrong with the job file: its first complaint and how many it
// made. Its complaint about a line quotes the line, which in a file of random bytes is
// raw bytes: only the complaint's first line is kept.
struct IniComplaints {
    std::string first;
    int count = 0;
};
thread_local IniComplaints* t_complaints = nullptr;

int IniError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!t_complaints) return 0;
    if (t_complaints->count++ != 0) return 0;
    std::string line(text, std::strcspn(text, "\r\n"));
    // "... in FILE (N)": the line number, and what is wrong with that line.
    int number = 0;
    const size_t open = line.rfind('(');
    const bool numbered =
        open != std::string::npos && std::sscanf(line.c_str() + open, "(%d)", &number) == 1;
    if (numbered && line.find("syntax error") != std::string::npos) {
        t_complaints->first = "line " + std::to_string(number) + " is no INI line";
    } else if (numbered && line.find("line too long") != std::string::npos) {
        t_complaints->first = "line " + std::to_string(number) + " is too long";
    } else {
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = '?';
        t_complaints->first = line;
    }
    return 0;
}

DWORD CopyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                   DWORD, HANDLE, HANDLE, LPVOID data) {
    auto& job = *static_cast<T_UPDATE_JOB*>(data);
    LONGLONG now = transferred.QuadPart;
    if (now == 0) {
        job.fileTransferred = 0;
    } else if (now > job.fileTransferred) {
        job.copied += static_cast<double>(now - job.fileTransferred);
        job.fileTransferred = now;
        Show(job, ce::format(u"Copy (%d%%)", Percent(job.copied, job.copyTotal)));
        if (job.copyReports++ % 100 == 0) job.screen->DispatchWaiting();
    }
    return PROGRESS_CONTINUE;
}

std::u16string PairSource(const T_UPDATE_PAIR& pair) {
    return AppPath(Wide(pair.src));
}
std::u16string PairDestination(const T_UPDATE_PAIR& pair) {
    return Wide(pair.dst);
}

void DeleteTree(T_UPDATE_JOB& job, const std::u16string& folder, int total) {
    job.deleteTotal = total;
    UpdateDeleteFolder(job, folder.c_str());
}

// Undoes what an earlier job left half done: a backup still waiting means that job did not
// finish, so its old folder comes back; a trash folder is a finished job's leftover.
void RecoverPair(T_UPDATE_JOB& job, const std::u16string& dst) {
    std::u16string backup = UpdateBackupName(dst), trash = UpdateTrashName(dst);
    if (Exists(backup)) {
        Debug(ce::format(u"[SYSREFRESH] Warning: restoring %s from an unfinished update\r\n",
                         dst.c_str()));
        if (Exists(dst)) DeleteTree(job, dst, 0);
        if (!MoveFileW(backup.c_str(), dst.c_str()))
            Debug(ce::format(u"[SYSREFRESH] ERROR: cannot restore %s (%d)\r\n", dst.c_str(),
                             static_cast<int>(GetLastError())));
    }
    if (Exists(trash)) DeleteTree(job, trash, 0);
}

// Puts a copied tree on the medium: every file's data and every folder's entries. Without
// it the verification reads the copies back from the page cache, and a power cut after the
// backups are deleted could leave neither version on the flash. False when anything could
// not be written.
bool FlushTree(const std::u16string& folder) {
    bool ok = true;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd, const std::u16string& path) {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = FlushTree(path) && ok;
            return;
        }
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!flushed)
            Debug(ce::format(u"[SYSREFRESH] ERROR: cannot flush %s (%d)\r\n", path.c_str(),
                             static_cast<int>(GetLastError())));
        ok = flushed && ok;
    });
    if (!ce::storage::flush_folder(folder.c_str())) {
        Debug(ce::format(u"[SYSREFRESH] ERROR: cannot flush the folder %s (%d)\r\n", folder.c_str(),
                         static_cast<int>(GetLastError())));
        ok = false;
    }
    return ok;
}

std::u16string ParentFolder(const std::u16string& path) {
    return std::u16string(ce::storage::parent(path, ce::storage::Separators::kEither));
}

// Every copied destination and the folder that holds its name; the number of failures.
int FlushCopies(T_UPDATE_JOB& job) {
    int failures = 0;
    for (int i = 0; i < UPDATE_MAX_PAIRS; ++i) {
        if (!job.pairs[i].enabled || job.pairCopyErrors[i] > 0) continue;
        std::u16string dst = PairDestination(job.pairs[i]);
        if (!FlushTree(dst)) ++failures;
        if (!ce::storage::flush_folder(ParentFolder(dst).c_str())) ++failures;
    }
    return failures;
}

}  // namespace

void IUpdateScreen::DispatchWaiting() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::u16string UpdateBackupName(const std::u16string& destination) {
    return destination + u".sysrefresh-old";
}

std::u16string UpdateTrashName(const std::u16string& destination) {
    return destination + u".sysrefresh-del";
}

int UpdateHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int UpdateReadIni(T_UPDATE_JOB& job, LPCWSTR path) {
    std::memset(job.pairs, 0, sizeof job.pairs);
    job.rejectedPairs = 0;
    auto host = ce::storage::resolve_path(path);
    if (!host || !host->exists) {
        job.screen->ShowNotFound();
        return 0;
    }
    IniComplaints complaints;
    t_complaints = &complaints;
    iniparser_set_error_callback(IniError);
    dictionary* ini = iniparser_load(host->path.c_str());
    t_complaints = nullptr;
    if (!ini) {
        std::string why = complaints.first.empty() ? "it cannot be opened" : complaints.first;
        if (complaints.count > 1) why += " (and " + std::to_string(complaints.count - 1) + " more)";
        Debug(ce::format(u"[SYSREFRESH] ERROR: cannot read %s: %hs\r\n", path, why.c_str()));
        job.screen->ShowUnreadable();
        return 0;
    }
    for (int n = 1; n <= UPDATE_MAX_PAIRS; ++n)
        ReadPair(ini, n, job.pairs[n - 1], job.rejectedPairs);
    if (iniparser_getint(ini, "System:FormatDataStorage", 0) == 1) job.formatDataStorage = 1;
    iniparser_freedict(ini);
    return 1;
}

double UpdateGetFolderSize(T_UPDATE_JOB&, LPCWSTR folder) {
    double bytes;
    int files;
    return MeasureTree(folder, bytes, files) ? bytes : -1.0;
}

int UpdateGetFileCount(T_UPDATE_JOB&, LPCWSTR folder) {
    double bytes;
    int files;
    return MeasureTree(folder, bytes, files) ? files : -1;
}

void UpdateDeleteFolder(T_UPDATE_JOB& job, LPCWSTR folder) {
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd, const std::u16string& path) {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            UpdateDeleteFolder(job, path.c_str());
            return;
        }
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW(path.c_str())) {
            ++job.deletedFiles;
            Show(job, ce::format(u"Delete (%d%%)", Percent(job.deletedFiles, job.deleteTotal)));
        } else {
            Debug(ce::format(u"Fail to delete File %s\r\n", path.c_str()));
        }
    });
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(folder, FILE_ATTRIBUTE_NORMAL);
    if (RemoveDirectoryW(folder))
        Debug(ce::format(u"=== Remove directory : %s\r\n", folder));
    else
        Debug(ce::format(u"=== Fail to remove directory : %s\r\n", folder));
    job.screen->DispatchWaiting();
}

int CopyFiles(T_UPDATE_JOB& job, LPCWSTR source, LPCWSTR destination) {
    job.fileTransferred = 0;
    if (CopyFileExW(source, destination, CopyProgress, &job, nullptr, 0)) return 1;
    auto line = ce::format(u"CopyFiles Error : %d(%s->%s)\r\n", static_cast<int>(GetLastError()),
                           source, destination);
    Debug(line);
    WriteLog(job, line);
    ++job.copyErrors;
    return 0;
}

void UpdateCopyFolder(T_UPDATE_JOB& job, LPCWSTR source, LPCWSTR destination) {
    CreateDirectoryW(destination, nullptr);
    ForEachEntry(source, [&](const WIN32_FIND_DATAW& fd, const std::u16string& path) {
        std::u16string target = Join(destination, fd.cFileName);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            UpdateCopyFolder(job, path.c_str(), target.c_str());
        else
            CopyFiles(job, path.c_str(), target.c_str());
    });
}

DWORD UpdateFileCrc32(LPCWSTR path, DWORD* crc) {
    *crc = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    uLong value = crc32(0L, Z_NULL, 0);
    unsigned char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0)
        value = crc32(value, block, got);
    CloseHandle(file);
    *crc = static_cast<DWORD>(value);
    return 0;
}

int UpdateCheckCrcFile(T_UPDATE_JOB& job, LPCWSTR list, LPCWSTR base) {
    FILE* in = _wfopen(list, u"rt");
    if (!in) return 0;
    int failures = 0;
    char line[kCrcLine];
    while (std::fgets(line, sizeof line, in)) {
        size_t length = std::strlen(line);
        bool tooLong = length == kCrcLine - 1 && line[length - 1] != '\n' && !std::feof(in);
        if (tooLong) {  // the rest of an overlong line is no line of its own
            int c;
            while ((c = std::fgetc(in)) != EOF && c != '\n') {
            }
        }
        char* colon = std::strchr(line, ':');
        if (!colon && !tooLong) continue;
        char* pathEnd = colon ? colon : line + std::strcspn(line, "\r\n");
        std::u16string relative = Wide(std::string(line, pathEnd).c_str());
        std::u16string full = Join(base, relative);
        // Eight hexadecimal digits, and a path that stays inside the destination.
        bool usable = !tooLong;
        DWORD expected = 0;
        for (int i = 0; i < 8 && usable && colon; ++i) {
            int digit = UpdateHexValue(colon[1 + i]);  // stops at the terminator at the latest
            usable = digit >= 0;
            expected = (expected << 4) | static_cast<DWORD>(digit < 0 ? 0 : digit);
        }
        for (auto part : Components(relative))
            if (part == u"..") usable = false;

        bool pass = false;
        DWORD openError = 0;
        if (usable) {
            DWORD crc = 0;
            UpdateFileCrc32(full.c_str(), &crc);
            pass = crc == expected;
            if (!pass) {
                openError = UpdateFileCrc32(full.c_str(), &crc);
                pass = crc == expected;
                if (pass) Debug(ce::format(u"!!!!%s %08X : %08X\r\n", full.c_str(), crc, expected));
            }
        }
        if (!pass) {
            auto text = openError == ERROR_FILE_NOT_FOUND
                            ? ce::format(u"%s file does not exist!\r\n", full.c_str())
                            : ce::format(u"%s file failed in CRC comparing\r\n", full.c_str());
            WriteLog(job, text);
            Debug(text);
            ++failures;
        }
        ++job.checkedEntries;
        int percent = Percent(job.checkedEntries, job.sourceFiles);
        if (percent != job.lastVerifyPercent) {
            job.lastVerifyPercent = percent;
            Show(job, ce::format(u"Verifying CRC32 : %d%%", percent));
        }
    }
    std::fclose(in);
    return failures;
}

int CheckSumTest(T_UPDATE_JOB& job) {
    job.crcErrors = 0;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(AppPath(u"*.crc").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) {
        Debug(u"=== CheckSumTest return -1\r\n");
        return -1;
    }
    FindClose(find);
    OpenLog(job, u"CRCLOG.TXT");
    bool failed = false;
    for (int i = 0; i < UPDATE_MAX_PAIRS; ++i) {
        const T_UPDATE_PAIR& pair = job.pairs[i];
        // A pair whose copy failed is put back as it was; its errors are the copy's.
        if (!pair.enabled || job.pairCopyErrors[i] > 0) continue;
        std::u16string list = AppPath(Wide(pair.src) + u".crc");
        int n = UpdateCheckCrcFile(job, list.c_str(), PairDestination(pair).c_str());
        if (n > 0) {
            job.crcErrors += n;
            failed = true;
        }
    }
    CloseLog(job);
    return failed ? 0 : 1;
}

void UpdateProc(T_UPDATE_JOB& job) {
    job.copied = job.copyTotal = 0;
    job.deletedFiles = job.destinationFiles = job.sourceFiles = job.checkedEntries = 0;
    job.crcErrors = job.copyErrors = 0;
    job.success = 0;
    job.log = INVALID_HANDLE_VALUE;
    job.lastVerifyPercent = -1;
    job.copyReports = 0;
    std::fill(std::begin(job.pairCopyErrors), std::end(job.pairCopyErrors), 0);
    std::fill(std::begin(job.pairSetAside), std::end(job.pairSetAside), 0);
    std::fill(std::begin(job.pairCreated), std::end(job.pairCreated), 0);

    if (!UpdateReadIni(job, AppPath(u"Upgrade.ini").c_str())) return;

    bool hasSource[UPDATE_MAX_PAIRS] = {};
    for (int i = 0; i < UPDATE_MAX_PAIRS; ++i) {
        const T_UPDATE_PAIR& pair = job.pairs[i];
        if (!pair.enabled) continue;
        std::u16string src = PairSource(pair), dst = PairDestination(pair);
        RecoverPair(job, dst);
        double bytes;
        int files;
        if (MeasureTree(dst, bytes, files)) job.destinationFiles += files;
        if (MeasureTree(src, bytes, files)) {
            job.copyTotal += bytes;
            job.sourceFiles += files;
            hasSource[i] = true;
        }
    }

    // Set the old destinations aside; they are deleted once the new ones are verified.
    job.screen->SetTextColor(UPDATE_COLOR_DELETE);
    int setAsideFailures = 0;
    for (int i = 0; i < UPDATE_MAX_PAIRS; ++i) {
        if (!job.pairs[i].enabled || !hasSource[i]) continue;
        std::u16string dst = PairDestination(job.pairs[i]);
        if (!Exists(dst)) {
            job.pairCreated[i] = 1;
        } else if (MoveFileW(dst.c_str(), UpdateBackupName(dst).c_str())) {
            job.pairSetAside[i] = 1;
        } else {
            Debug(ce::format(u"[SYSREFRESH] ERROR: cannot set %s aside (%d)\r\n", dst.c_str(),
                             static_cast<int>(GetLastError())));
            job.pairCopyErrors[i] = 1;
            ++setAsideFailures;
        }
    }

    job.screen->SetTextColor(UPDATE_COLOR_COPY);
    OpenLog(job, u"COPYLOG.TXT");
    for (int i = 0; i < UPDATE_MAX_PAIRS; ++i) {
        if (!job.pairs[i].enabled || job.pairCopyErrors[i] > 0) continue;
        int before = job.copyErrors;
        UpdateCopyFolder(job, PairSource(job.pairs[i]).c_str(),
                         PairDestination(job.pairs[i]).c_str());
        job.pairCopyErrors[i] = job.copyErrors - before;
    }
    CloseLog(job);
    job.screen->SetTextColor(UPDATE_COLOR_VERIFY);

    int verified = CheckSumTest(job);
    int errors = job.crcErrors + job.copyErrors + setAsideFailures + job.rejectedPairs;
    job.success = verified == 1 && errors == 0;
    // The new folders must be on the medium before the old ones go.
    if (job.success) {
        errors += FlushCopies(job);
        job.success = errors == 0;
    }

    job.screen->SetTextColor(UPDATE_COLOR_DELETE);
    job.deletedFiles = 0;
    if (job.success) {
        for (int i = 0; i < UPDATE_MAX_PAIRS; ++i) {
            if (!job.pairSetAside[i]) continue;
            std::u16string dst = PairDestination(job.pairs[i]);
            std::u16string trash = UpdateTrashName(dst);
            if (!Exists(UpdateBackupName(dst))) continue;  // inside another pair's backup
            // Renamed first, so that a delete cut short is not taken for an unfinished job.
            if (MoveFileW(UpdateBackupName(dst).c_str(), trash.c_str())) {
                DeleteTree(job, trash, job.destinationFiles);
            } else {
                Debug(ce::format(u"[SYSREFRESH] Warning: cannot rename the backup of %s (%d)\r\n",
                                 dst.c_str(), static_cast<int>(GetLastError())));
                DeleteTree(job, UpdateBackupName(dst), job.destinationFiles);
            }
        }
    } else {
        // Back out in reverse order, so nested destinations come back whole.
        for (int i = UPDATE_MAX_PAIRS - 1; i >= 0; --i) {
            if (!job.pairSetAside[i] && !job.pairCreated[i]) continue;
            std::u16string dst = PairDestination(job.pairs[i]);
            if (Exists(dst)) DeleteTree(job, dst, job.sourceFiles);
            if (job.pairSetAside[i] && !MoveFileW(UpdateBackupName(dst).c_str(), dst.c_str()))
                Debug(ce::format(u"[SYSREFRESH] ERROR: cannot restore %s (%d)\r\n", dst.c_str(),
                                 static_cast<int>(GetLastError())));
        }
    }

    if (job.success) {
        job.screen->SetTextColor(UPDATE_COLOR_SUCCESS);
        Show(job, u"Copy and verifying finished.(Success)");
    } else {
        job.screen->SetTextColor(UPDATE_COLOR_FAILURE);
        Show(job, ce::format(u"CRC Error occurred.(Failure)(Error : %d files)", errors));
    }
    job.screen->Close();
}
