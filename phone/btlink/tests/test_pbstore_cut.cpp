// A power cut while a downloaded list is stored: the store runs in a child process that is
// killed just before its n-th file-changing call (write, fsync, rename, unlink), for every
// n the store makes; each time the stored list is the old one or the new one, whole.
// The calls are counted through the linker's --wrap of those functions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PbFiles.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/text.h"

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);
}

namespace {

// Calls so far and the call the child dies before (0: never); only the child counts.
long calls = 0;
long kill_before = 0;
bool counting = false;

void step() {
    if (!counting) return;
    if (++calls == kill_before) ::kill(::getpid(), SIGKILL);
}

}  // namespace

extern "C" {
ssize_t __wrap_write(int fd, const void* data, size_t size) {
    step();
    return __real_write(fd, data, size);
}
int __wrap_fsync(int fd) {
    step();
    return __real_fsync(fd);
}
int __wrap_rename(const char* from, const char* to) {
    step();
    return __real_rename(from, to);
}
int __wrap_unlink(const char* path) {
    step();
    return __real_unlink(path);
}
}

using namespace btlink;

namespace {

namespace fs = std::filesystem;

const BYTE kAddr[6] = {0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13};

std::vector<T_PB_CONTACT> MakeBook(const char* prefix, int count) {
    std::vector<T_PB_CONTACT> book(count);
    for (int i = 0; i < count; ++i) {
        // Names out of order, so the sort rewrites the stored list.
        std::string name = std::string(prefix) + " " + std::to_string((i * 7919) % 100003);
        std::u16string wide = ce::from_utf8(name);
        std::copy(wide.begin(), wide.end(), book[i].name);
        std::u16string number = ce::from_utf8("010" + std::to_string(1000000 + i));
        std::copy(number.begin(), number.end(), book[i].cell_num);
    }
    return book;
}

void WriteList(const std::u16string& path, const T_PB_FILE_HEADER* header,
               const std::vector<T_PB_CONTACT>& records) {
    FILE* f = _wfopen(path.c_str(), u"wb");
    ASSERT_TRUE(f);
    if (header) {
        ASSERT_EQ(std::fwrite(header, sizeof *header, 1, f), 1u);
    }
    ASSERT_EQ(std::fwrite(records.data(), sizeof(T_PB_CONTACT), records.size(), f), records.size());
    std::fclose(f);
}

// The records of a list file in a fixed order, or the reason it is no list.
std::string Records(const std::u16string& path, bool header, std::vector<std::string>* out) {
    FILE* f = _wfopen(path.c_str(), u"rb");
    if (!f) return "missing";
    std::string bytes;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    size_t skip = header ? sizeof(T_PB_FILE_HEADER) : 0;
    if (bytes.size() < skip || (bytes.size() - skip) % sizeof(T_PB_CONTACT) != 0)
        return "cut at " + std::to_string(bytes.size()) + " bytes";
    if (header && (bytes[0] != PB_FILE_VERSION || bytes.compare(1, 3, "ZAL") != 0))
        return "no header";
    for (size_t at = skip; at < bytes.size(); at += sizeof(T_PB_CONTACT))
        out->push_back(bytes.substr(at, sizeof(T_PB_CONTACT)));
    std::sort(out->begin(), out->end());
    return {};
}

std::vector<std::string> Sorted(const std::vector<T_PB_CONTACT>& book) {
    std::vector<std::string> records;
    for (const T_PB_CONTACT& r : book)
        records.emplace_back(reinterpret_cast<const char*>(&r), sizeof r);
    std::sort(records.begin(), records.end());
    return records;
}

struct Kind {
    const char* what;
    BYTE list;
    bool sorted;  // the contacts are sorted after the copy, a second rewrite
};

TEST(PhoneBookStore, AKillAtAnyCallOfTheStoreLeavesTheOldListOrTheNewOneWhole) {
    CreateDirectoryW(u"\\Temp", nullptr);
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    const Kind kinds[] = {
        {"contacts", PB_LIST_CONTACTS, true},
        {"missed calls", PB_LIST_MISSED, false},
    };
    const std::vector<T_PB_CONTACT> old_book = MakeBook("Old", 600);
    const std::vector<T_PB_CONTACT> new_book = MakeBook("New", 1000);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        CPhoneBook book;
        std::memcpy(book.m_device.addr, kAddr, 6);
        book.m_addrText = PB_AddrText(kAddr);
        book.m_listKind = kind.list;
        T_PB_FILE_HEADER header;
        header.version = PB_FILE_VERSION;
        std::memcpy(header.tag, "ZAL", 3);
        header.device = book.m_device;
        const T_PB_FILE_HEADER* head = kind.list == PB_LIST_CONTACTS ? &header : nullptr;
        const std::u16string temp = PB_ListPath(kind.list, false, book.m_addrText);
        const std::u16string flash = PB_ListPath(kind.list, true, book.m_addrText);

        // The store runs once unkilled to count its calls, then is killed before each.
        long total = 0;
        int survived = 0, cut = 0;
        for (long n = 0; n == 0 || n <= total + 1; ++n) {
            SCOPED_TRACE("killed before call " + std::to_string(n));
            WriteList(flash, head, old_book);
            WriteList(temp, head, new_book);
            int pipe_fds[2];
            ASSERT_EQ(::pipe(pipe_fds), 0);
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipe_fds[0]);
                kill_before = n;
                counting = true;
                bool ok = book.PB_CopyToNand() && (!kind.sorted || book.PB_ListSortName(1));
                counting = false;
                ::write(pipe_fds[1], &calls, sizeof calls);
                ::_exit(ok ? 0 : 1);
            }
            ::close(pipe_fds[1]);
            long made = 0;
            bool reported = ::read(pipe_fds[0], &made, sizeof made) == sizeof made;
            ::close(pipe_fds[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (n == 0) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                ASSERT_TRUE(reported);
                total = made;
                ASSERT_GE(total, 3) << "the store made too few calls to be counted";
            } else if (n <= total) {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                ++cut;
            } else {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            std::vector<std::string> stored;
            std::string broken = Records(flash, head != nullptr, &stored);
            ASSERT_EQ(broken, "");
            bool is_old = stored == Sorted(old_book), is_new = stored == Sorted(new_book);
            EXPECT_TRUE(is_old || is_new) << stored.size() << " records stored";
            if (n == 0 || n > total) {
                EXPECT_TRUE(is_new);
            }
            survived += is_old;
        }
        EXPECT_GT(cut, 0);
        EXPECT_GT(survived, 0) << "no kill came before the new list was in place";
        // The temporary files of the killed stores are gone after the last whole one.
        for (const auto& e : fs::directory_iterator(ce::runtime::root_dir() / "NAND FLASH"))
            EXPECT_EQ(e.path().filename().native().find(".tmp."), std::string::npos) << e.path();
    }
}

}  // namespace
