#pragma once
// The one rule for choosing among a table of backends (display, audio): an environment
// variable names one backend or a comma-separated list of them to try in order; unset or
// empty, the table's own order is tried, less the backends a table keeps for when they
// are named. The caller tries the candidates in turn and takes the first that accepts.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ce {

template <class Backend>
struct BackendCandidate {
    const Backend* backend;  // null: the list names a backend the table does not have
    std::string name;
    bool asked;  // named by the list, not tried by default
};

// The candidates `list` names from `table` (entries with a `name`), in the list's order and
// with the names it has no backend for in place; an empty list gives every entry
// `by_default` takes, in the table's order. Names match exactly, case included.
template <class Backend, class ByDefault>
std::vector<BackendCandidate<Backend>> backend_candidates(std::span<const Backend> table,
                                                          std::string_view list,
                                                          ByDefault by_default) {
    std::vector<BackendCandidate<Backend>> out;
    if (list.empty()) {
        for (const Backend& b : table)
            if (by_default(b)) out.push_back({&b, std::string(b.name), false});
        return out;
    }
    for (size_t pos = 0; pos <= list.size();) {
        size_t comma = list.find(',', pos);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string_view name = list.substr(pos, comma - pos);
        pos = comma + 1;
        const Backend* found = nullptr;
        for (const Backend& b : table)
            if (b.name == name) found = &b;
        out.push_back({found, std::string(name), true});
    }
    return out;
}

}  // namespace ce
