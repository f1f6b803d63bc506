#pragma once
// One sendmsg or recvmsg on a Unix socket with the descriptors that travel with it: the
// window server and its clients hand link ends and surfaces over this way.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace ce::ui {

// Sends `n` bytes, with `fd` (when not -1) attached to their first byte.
inline ssize_t send_with_fd(int sock, const void* data, size_t n, int fd, int flags) {
    iovec iov{const_cast<void*>(data), n};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        mh.msg_control = ctrl;
        mh.msg_controllen = sizeof ctrl;
        cmsghdr* cm = CMSG_FIRSTHDR(&mh);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cm), &fd, sizeof fd);
    }
    return ::sendmsg(sock, &mh, MSG_NOSIGNAL | flags);
}

// Receives up to `n` bytes; the descriptors that came with them are added to `fds`.
inline ssize_t recv_with_fds(int sock, void* buf, size_t n, std::vector<int>& fds, int flags) {
    alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int) * 16)];
    iovec iov{buf, n};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = ctrl;
    mh.msg_controllen = sizeof ctrl;
    ssize_t got = ::recvmsg(sock, &mh, MSG_CMSG_CLOEXEC | flags);
    if (got < 0) return got;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm)) {
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
        size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    return got;
}

// Descriptors come with the first bytes of the frame they were sent with, so once the whole
// frames are handled only a frame still incomplete (`partial`) may claim one: the rest close.
inline void close_unclaimed(std::vector<int>& fds, bool partial) {
    size_t keep = partial ? 1 : 0;
    while (fds.size() > keep) {
        ::close(fds.front());
        fds.erase(fds.begin());
    }
}

}  // namespace ce::ui
