// exercise-probe: the exerciser's hands on one unit. It reads unitctl command lines from its
// standard input ("windows", "controls TITLE", "tap X Y", ...; a word with spaces in double
// quotes), runs each with unitctl's own code and answers with its output, then a line
// "@end STATUS". A process of its own so that a send to a frozen program blocks only the
// probe, which the exerciser then ends, and so that its link to the window server lives as
// long as one start of the unit.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "UnitCtl.h"
#include "ce/usage.h"

namespace {

constexpr char kUsage[] =
    "usage: exercise-probe   (started by unit-exercise, one for each start of the unit)\n"
    "Reads unitctl command lines from standard input and answers each with the command's\n"
    "output and a line \"@end STATUS\". The unit is the one of $HEADUNIT_RUNTIME.\n";

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    if (argc > 1) return ce::usage::unknown_option("exercise-probe", argv[1], kUsage);
    // The commands' complaints come back with their output.
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> words = words_of(line);
        std::vector<char*> args{argv[0]};
        for (auto& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        const int status =
            words.empty() ? 2 : unitctl::run(static_cast<int>(words.size() + 1), args.data());
        std::fflush(stderr);
        std::printf("@end %d\n", status);
        std::fflush(stdout);
    }
    return 0;
}
