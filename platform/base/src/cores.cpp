#include "ce/cores.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ce {

unsigned cores_here() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<unsigned>(online) : 1;
    }
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

unsigned cores_free() {
    // "0.52 0.58 0.59 3/1011 12345": the fourth field counts the runnable threads, this one
    // among them. One read of a small file, as a listing or a search is about to start.
    const char* proc = std::getenv("HEADUNIT_PROC");
    const std::string path = std::string(proc && *proc ? proc : "/proc") + "/loadavg";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    double one, five, fifteen;
    unsigned runnable = 0, threads = 0;
    if (std::sscanf(text, "%lf %lf %lf %u/%u", &one, &five, &fifteen, &runnable, &threads) != 5)
        return 0;
    const unsigned others = runnable > 0 ? runnable - 1 : 0;
    const unsigned here = cores_here();
    return others >= here ? 0 : here - others;
}

}  // namespace ce
