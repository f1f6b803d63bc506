#pragma once
// The lines of one control connection of unit-devices: bytes as they arrive, whole lines out
// (a trailing CR dropped). A connection that sends more than kMaxControlPending bytes with no
// line end is no client of ours and is closed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace unit::dev {

constexpr size_t kMaxControlPending = 4096;

class ControlLines {
public:
    // False when the bytes held now run past the bound with no line end in them.
    bool push(std::string_view bytes);
    // The next whole line, if one has come.
    std::optional<std::string> next();

private:
    std::string pending_;
};

}  // namespace unit::dev
