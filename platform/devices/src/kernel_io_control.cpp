// KernelIoControl: the reboot request and the physical-memory mapping.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "ce/debug.h"
#include "ce/devices.h"
#include "ce/hook_command.h"
#include "ce/runtime.h"

#ifndef ERROR_INVALID_ADDRESS
// Control enters at KernelIoControl, which dispatches on the control code to reboot() or
// map_physical(). Both report through the BOOL result and SetLastError, and fail() pairs the two.
// A reboot request is counted and passed to the installed hook, or else to a shell-configured
// command. A mapping request lays part of one shared backing file over an address range the
// program has already reserved, so mappings of the same physical address see the same bytes.
#define ERROR_INVALID_ADDRESS 487L
#endif

namespace ce::devices {
namespace {

std::atomic<int> g_reboots{0};
std::mutex g_hook_lock;
// The function object is allocated once and never deleted, so it stays usable while other statics
// are destroyed. Access it only with g_hook_lock held.
std::function<void()>& hook() {
    static auto* h = new std::function<void()>;
    return *h;
}

constexpr uint64_t kPhysicalSpace = 1ull << 32;

BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

BOOL reboot() {
    const int n = ++g_reboots;
    log_line("Devices", "reboot requested (%d)", n);
    std::function<void()> h;
    {
        // The hook is copied under the lock and called after its release, so it may call
        // set_reboot_hook itself without deadlocking.
        std::lock_guard guard(g_hook_lock);
        h = hook();
    }
    if (h) {
        h();
    } else if (const char* command = std::getenv("HEADUNIT_REBOOT_COMMAND"); command && *command) {
        if (!run_hook_command(command))
            log_line("Devices", "ERROR: cannot run the reboot command %s", command);
    } else {
        log_line("Devices", "Warning: no reboot hook; the unit keeps running");
    }
    return TRUE;
}

// True when [address, address + size) lies in mappings without any access: a reservation
// that nothing uses yet, which is all the mapping request may replace.
bool is_reserved_range(uintptr_t address, size_t size) {
    std::ifstream maps("/proc/self/maps");
    // covered is the first address not yet accounted for. The kernel lists mappings in ascending
    // order, so adjacent entries can together cover the range: for 0x10000000 with size 0x2000,
    // two one-page entries move it to 0x10001000 and then 0x10002000.
    uintptr_t covered = address;
    const uintptr_t end = address + size;
    for (std::string line; std::getline(maps, line) && covered < end;) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
        if (hi <= covered) continue;
        if (lo > covered) return false;  // a hole
        if (std::strncmp(perms, "---", 3) != 0) return false;
        covered = hi;
    }
    return covered >= end;
}

int physical_memory_fd() {
    static std::mutex lock;
    static int fd = -1;
    std::lock_guard guard(lock);
    // Only success is cached; after a failure fd is still -1 and the next call tries again.
    if (fd >= 0) return fd;
    const auto folder = ce::runtime::runtime_dir() / "devices";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto path = folder / "physmem";
    int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0) return -1;
    // Sparse: only the pages that are written take room.
    if (::ftruncate(f, static_cast<off_t>(kPhysicalSpace)) != 0) {
        ::close(f);
        return -1;
    }
    fd = f;
    return fd;
}

BOOL map_physical(const void* in, DWORD in_size) {
    if (!in || in_size < 12) return fail(ERROR_INVALID_PARAMETER);
    DWORD words[3];
    std::memcpy(words, in, sizeof words);
    // The first word counts units of 256 bytes: 0x1000 becomes 0x100000. Widening before the shift
    // keeps the upper bits.
    const uint64_t physical = uint64_t{words[0]} << 8;
    const uintptr_t address = words[1];
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 1 becomes 4096 and 4097 becomes 8192.
    const uint64_t size = (uint64_t{words[2]} + page - 1) & ~(page - 1);
    if (words[2] == 0 || address == 0 || (address % page) != 0 || (physical % page) != 0 ||
        physical + size > kPhysicalSpace)
        return fail(ERROR_INVALID_PARAMETER);
    // MAP_FIXED below silently replaces whatever is mapped there, so this check must come first.
    if (!is_reserved_range(address, size)) {
        log_line("Devices", "ERROR: IOCTL_MAP_PHYSICAL: 0x%lx is not a free reservation",
                 static_cast<unsigned long>(address));
        return fail(ERROR_INVALID_ADDRESS);
    }
    const int fd = physical_memory_fd();
    if (fd < 0) return fail(ERROR_NOT_ENOUGH_MEMORY);
    void* p = ::mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(physical));
    if (p == MAP_FAILED) return fail(ERROR_NOT_ENOUGH_MEMORY);
    return TRUE;
}

}  // namespace

int reboot_requests() {
    return g_reboots.load();
}

void set_reboot_hook(std::function<void()> h) {
    std::lock_guard guard(g_hook_lock);
    hook() = std::move(h);
}

}  // namespace ce::devices

BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf,
                     DWORD nOutBufSize, LPDWORD lpBytesReturned) {
    ce::devices::install();
    // Set before dispatch, so the count is zero on every path; neither request produces output.
    if (lpBytesReturned) *lpBytesReturned = 0;
    switch (dwIoControlCode) {
        case IOCTL_HAL_REBOOT:
            return ce::devices::reboot();
        case IOCTL_MAP_PHYSICAL:
            return ce::devices::map_physical(lpInBuf, nInBufSize);
        default:
            return ce::devices::fail(ERROR_NOT_SUPPORTED);
    }
}
