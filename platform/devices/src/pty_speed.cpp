// The far end's line speed and input queue. Apart from pty.cpp: the kernel's termbits, which carry
// any speed, and <termios.h> cannot be included together.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include "ce/pty.h"

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace ce::devices {

uint32_t PtyPair::far_speed() const {
    termios2 t{};
    if (far_keep_ < 0 || ioctl(far_keep_, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

size_t PtyPair::far_queued() const {
    int queued = 0;
    if (far_keep_ < 0 || ioctl(far_keep_, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return static_cast<size_t>(queued);
}

}  // namespace ce::devices
