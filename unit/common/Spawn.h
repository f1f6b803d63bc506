#pragma once
// Starting a program of the unit from a process that may have threads: its environment is
// this one's with `env` put over it, and everything is made before the start (a forked child
// of a threaded process must not allocate before its exec: a lock another thread held at the
// fork stays taken in the child for good).
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace standin {

// Starts `exe`. Its standard input is `in_fd` when one is given; its standard output is
// `out_fd`, or else the file `log` (appended) for both output streams. -1 when it did not
// start.
pid_t spawn(const std::filesystem::path& exe, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int in_fd, int out_fd,
            const std::filesystem::path& log);

}  // namespace standin
