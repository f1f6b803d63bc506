#pragma once
// Line settings of a terminal device through the kernel's termios2 interface, which sets any
// speed exactly (153600 is not one of the classic termios speeds). Kept apart because the
// kernel's termios headers and the C library's cannot meet in one translation unit.
#include <cstdint>
#include <optional>

namespace ce::devices::line {

struct Settings {
    uint32_t baud = 9600;
    int byte_size = 8;  // 5 to 8
    int parity = 0;     // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY
    bool two_stop_bits = false;
    bool check_parity = false;
    bool rts_cts = false;
    bool xon_xoff_out = false;
    bool xon_xoff_in = false;
    char xon = 0x11;
    char xoff = 0x13;
};

// Raw mode: no echo, no line editing, no signals, no translation, no flow control; modem
// lines ignored for opening; the speed kept. False with errno on failure (not a terminal).
bool make_raw(int fd);
bool apply(int fd, const Settings& settings);
std::optional<Settings> read(int fd);
bool flush(int fd, bool input, bool output);
// Bytes written and not yet sent, -1 when the device cannot tell.
int output_queue(int fd);

// Modem lines, as TIOCM bits of the kernel.
enum : int {
    kDtr = 0x002,
    kRts = 0x004,
    kCts = 0x020,
    kCarrier = 0x040,
    kRing = 0x080,
    kDsr = 0x100
};
bool set_modem_lines(int fd, int lines, bool on);
std::optional<int> modem_lines(int fd);

}  // namespace ce::devices::line
