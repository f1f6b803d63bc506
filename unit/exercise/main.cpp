// unit-exercise: a seeded random walk over a whole simulated unit, as a restless driver and
// the car would make it, with the unit's promises checked after every step. It starts the
// unit with the launcher (headless, a root and runtime folder of its own, paced file audio),
// works it through unitctl's commands (the probe), the main menu's and unit-devices' control
// sockets, and reports a JSON line per step in the runtime folder. A fault prints the seed and
// step that replay it: --seed N --until STEP stops before that step with the unit kept.
// The walk and its checks are the class Exerciser (Exerciser.cpp, Checks.cpp).
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "Exerciser.h"
#include "Walk.h"
#include "ce/temp_dir.h"
#include "ce/usage.h"
#include "unit-exercise_usage.h"  // kUsage, from usage.txt

namespace fs = std::filesystem;

namespace exercise {

volatile sig_atomic_t g_stop = 0;
}  // namespace exercise

using exercise::Exerciser;
using exercise::g_stop;
using exercise::Options;

namespace {

bool parse_unsigned(const char* s, uint64_t& out) {
    if (!*s || *s == '-') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s, &end, 10);
    return errno == 0 && *end == 0;
}

int parse(int argc, char** argv, Options& o) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    bool programs_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        uint64_t n = 0;
        if (a == "--seed" && has_value) {
            if (!parse_unsigned(argv[++i], o.seed))
                return ce::usage::refuse("unit-exercise", "--seed takes a whole number", kUsage);
            o.seed_given = true;
        } else if (a == "--seconds" && has_value) {
            if (!parse_unsigned(argv[++i], n) || n < 1 || n > 7 * 24 * 3600)
                return ce::usage::refuse("unit-exercise", "--seconds takes 1 or more", kUsage);
            o.seconds = static_cast<double>(n);
            o.seconds_given = true;
        } else if (a == "--until" && has_value) {
            if (!parse_unsigned(argv[++i], n) || n < 1 || n > 1000000)
                return ce::usage::refuse("unit-exercise", "--until takes a step number", kUsage);
            o.until = static_cast<unsigned>(n);
        } else if (a == "--keep") {
            o.keep = true;
        } else if (a == "--programs" && has_value) {
            programs_given = true;
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) {
                auto in = [&](auto& table) {
                    return std::find(std::begin(table), std::end(table), name) != std::end(table);
                };
                if (in(exercise::kApps))
                    o.apps.push_back(name);
                else if (in(exercise::kTools))
                    o.tools.push_back(name);
                else
                    return ce::usage::refuse("unit-exercise", "--programs: no program " + name,
                                             kUsage);
            }
        } else {
            return ce::usage::unknown_option("unit-exercise", a, kUsage);
        }
    }
    if (!programs_given) {
        for (auto a : exercise::kApps) o.apps.emplace_back(a);
        for (auto t : exercise::kTools) o.tools.emplace_back(t);
    }
    if (o.until) o.keep = true;
    if (!o.seed_given) o.seed = std::random_device{}() % 1000000;
    return -1;
}

// The folder the exerciser was built in, where the launcher and the probe are.
fs::path build_root() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : (exe.parent_path() / HU_EXERCISE_TO_BUILD_ROOT).lexically_normal();
}

void on_signal(int) {
    g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (int rc = parse(argc, argv, o); rc >= 0) return rc;
    const fs::path build = build_root();
    if (!fs::exists(build / "unit/launch/unit-launch")) {
        std::fprintf(stderr, "unit-exercise: no launcher in %s (build first)\n", build.c_str());
        return 1;
    }
    const fs::path tmpl = ce::make_temp_dir(
        fs::temp_directory_path(), ("headunit-exercise-" + std::to_string(o.seed) + "-").c_str());
    if (tmpl.empty()) {
        std::fprintf(stderr, "unit-exercise: cannot make a folder in %s\n",
                     fs::temp_directory_path().c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    Exerciser e(o, build, tmpl);
    return e.run();
}
