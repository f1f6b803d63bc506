// The memory and idle figures of the host, as the service tools show them.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ce/memory.h"

namespace {

// "MemTotal:  16318332 kB" -> bytes; 0 when the field is missing.
uint64_t meminfo_bytes(const std::string& text, const char* field) {
    auto at = text.find(field);
    if (at == std::string::npos) return 0;
    unsigned long long kb = 0;
    if (std::sscanf(text.c_str() + at + std::strlen(field), " %llu", &kb) != 1) return 0;
    return kb * 1024;
}

// A file of the host's /proc, or of the fixture folder $HEADUNIT_PROC names.
std::string proc_file(const char* name) {
    const char* root = std::getenv("HEADUNIT_PROC");
    std::string path = std::string(root && *root ? root : "/proc") + "/" + name;
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (!status) return;
    std::string text = proc_file("meminfo");
    uint64_t total = meminfo_bytes(text, "MemTotal:");
    uint64_t avail = meminfo_bytes(text, "MemAvailable:");
    uint64_t swap_total = meminfo_bytes(text, "SwapTotal:");
    uint64_t swap_free = meminfo_bytes(text, "SwapFree:");
    if (total == 0) {
        struct sysinfo si {};
        if (::sysinfo(&si) == 0) {
            total = static_cast<uint64_t>(si.totalram) * si.mem_unit;
            avail = static_cast<uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
            swap_total = static_cast<uint64_t>(si.totalswap) * si.mem_unit;
            swap_free = static_cast<uint64_t>(si.freeswap) * si.mem_unit;
        }
    }
    if (avail > total) avail = total;
    status->dwLength = sizeof(MEMORYSTATUS);
    status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
    status->dwTotalPhys = static_cast<SIZE_T>(total);
    status->dwAvailPhys = static_cast<SIZE_T>(avail);
    status->dwTotalPageFile = static_cast<SIZE_T>(swap_total);
    status->dwAvailPageFile = static_cast<SIZE_T>(swap_free);
    // The host sets no per-process limit worth showing: physical memory and swap.
    status->dwTotalVirtual = static_cast<SIZE_T>(total + swap_total);
    status->dwAvailVirtual = static_cast<SIZE_T>(avail + swap_free);
}

DWORD GetIdleTime() {
    std::istringstream in(proc_file("stat"));
    std::string total;
    std::getline(in, total);
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
    // Old kernels have four fields: no iowait.
    int fields = std::sscanf(total.c_str(), "cpu %llu %llu %llu %llu %llu", &user, &nice, &system,
                             &idle, &iowait);
    if (fields < 4 || total.compare(0, 4, "cpu ") != 0) return 0xFFFFFFFFu;
    idle += iowait;
    unsigned long cpus = 0;
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 3, "cpu") == 0) ++cpus;
    long ticks = ::sysconf(_SC_CLK_TCK);
    if (cpus == 0 || ticks <= 0) return 0xFFFFFFFFu;
    return static_cast<DWORD>(idle * 1000ull / static_cast<unsigned long long>(ticks) / cpus);
}
