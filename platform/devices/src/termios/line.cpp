// termios2 through raw ioctls; only the kernel's own terminal headers are included here.
#include "line.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

// Each settings change reads the current termios2, edits only the bits it owns and writes the
// structure back, so unrelated settings survive. make_raw() prepares a newly opened descriptor,
// apply() then sets speed, framing and flow control, and read() translates the same bits back into
// Settings. The remaining functions wrap single ioctls for the queues and modem lines. Failures
// come back as false, nullopt or -1.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace ce::devices::line {
namespace {

bool get(int fd, termios2* t) {
    return ioctl(fd, TCGETS2, t) == 0;
}

}  // namespace

bool make_raw(int fd) {
    termios2 t{};
    if (!get(fd, &t)) return false;
    // Left on, these would alter or swallow binary data: ICRNL turns a received 0x0D into 0x0A,
    // and IXON consumes the start and stop characters.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // A blocking read would wait for one byte with no timer; on a non-blocking descriptor an empty
    // queue gives EAGAIN instead.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool apply(int fd, const Settings& s) {
    termios2 t{};
    if (!get(fd, &t)) return false;
    t.c_cflag &=
        ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
#ifdef IBSHIFT
    // With the separate input-speed bits zero, the input side follows the output speed.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
#endif
    // BOTHER makes the kernel take the speed as a plain number from c_ospeed instead of a coded
    // constant.
    t.c_cflag |= BOTHER | CREAD | CLOCAL;
    t.c_ispeed = s.baud;
    t.c_ospeed = s.baud;
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (s.byte_size < 5 || s.byte_size > 8) {
        // t is only a local copy until TCSETS2, so a rejected size or parity leaves the device
        // unchanged.
        errno = EINVAL;
        return false;
    }
    // The size indexes the table from 5: 7 selects sizes[2], which is CS7.
    t.c_cflag |= sizes[s.byte_size - 5];
    switch (s.parity) {
        case 0:
            break;
        case 1:
            t.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            t.c_cflag |= PARENB;
            break;
        case 3:
            // CMSPAR makes the parity bit constant, and PARODD then selects mark (1) over space
            // (0).
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 4:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            errno = EINVAL;
            return false;
    }
    if (s.two_stop_bits) t.c_cflag |= CSTOPB;
    if (s.rts_cts) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | INPCK);
    if (s.check_parity && s.parity != 0) t.c_iflag |= INPCK;
    if (s.xon_xoff_out) t.c_iflag |= IXON;
    if (s.xon_xoff_in) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(s.xon);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.xoff);
    return ioctl(fd, TCSETS2, &t) == 0;
}

std::optional<Settings> read(int fd) {
    termios2 t{};
    if (!get(fd, &t)) return std::nullopt;
    Settings s;
    s.baud = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            s.byte_size = 5;
            break;
        case CS6:
            s.byte_size = 6;
            break;
        case CS7:
            s.byte_size = 7;
            break;
        default:
            s.byte_size = 8;
            break;
    }
    // Reverses the mapping in apply(): PARENB with CMSPAR but no PARODD gives 4. Without PARENB
    // the default of 0 stands.
    if (t.c_cflag & PARENB) {
        const bool odd = t.c_cflag & PARODD;
        if (t.c_cflag & CMSPAR)
            s.parity = odd ? 3 : 4;
        else
            s.parity = odd ? 1 : 2;
    }
    s.two_stop_bits = t.c_cflag & CSTOPB;
    s.rts_cts = t.c_cflag & CRTSCTS;
    s.check_parity = t.c_iflag & INPCK;
    s.xon_xoff_out = t.c_iflag & IXON;
    s.xon_xoff_in = t.c_iflag & IXOFF;
    s.xon = static_cast<char>(t.c_cc[VSTART]);
    s.xoff = static_cast<char>(t.c_cc[VSTOP]);
    return s;
}

bool flush(int fd, bool input, bool output) {
    if (!input && !output) return true;
    const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ioctl(fd, TCFLSH, which) == 0;
}

int output_queue(int fd) {
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

bool set_modem_lines(int fd, int lines, bool on) {
    // These requests set or clear only the lines named, so changing DTR leaves RTS alone.
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines) == 0;
}

std::optional<int> modem_lines(int fd) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return std::nullopt;
    return lines;
}

}  // namespace ce::devices::line
