// The window server reads frames from every process of the unit: each input is written to
// it by one client as raw bytes, and a well-formed request afterwards must still be answered.
// The client owns one window first; the eight bytes F0 F0 F0 F0 F0 F0 F0 F0 in the input
// stand for its handle, so that operations on one's own windows (file choosers, boxes,
// surfaces) get past the ownership check.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ce/ui_server.h"
#include "fuzz_scratch.h"

// The controls of a window of this process under the same bytes (fuzz_controls.cpp).
void fuzz_controls(const uint8_t* data, size_t size);
void fuzz_type(const uint8_t* data, size_t size);

namespace {

std::string g_socket;

void start_server_once() {
    if (!g_socket.empty()) return;
    setenv("HEADUNIT_RUNTIME", fuzzing::scratch_dir("screen").c_str(), 1);
    int fd = ce::ui::server::claim_socket(nullptr);
    if (fd < 0) abort();
    g_socket = ce::ui::server::socket_path().string();
    std::thread([fd] { ce::ui::server::run(fd); }).detach();
}

int connect_server() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, g_socket.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) abort();
    return fd;
}

// Reads what has come, waiting up to 10 s: libFuzzer's alarm interrupts a blocking read
// every second, and a server that stopped answering is a fault, not a hang.
ssize_t read_answer(int fd, uint8_t* buf, size_t size) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, 10000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) return -1;
        ssize_t n = read(fd, buf, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// A RegisterMsg request for "A" (sequence 1); the server must answer it.
void check_alive() {
    const uint8_t frame[] = {16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'A', 0};
    int fd = connect_server();
    if (write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) abort();
    uint8_t reply[64];
    if (read_answer(fd, reply, sizeof reply) <= 0) abort();
    close(fd);
}

void put(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A CreateWnd request for a top-level window; the handle the server gives it (0 on failure).
uint64_t create_window(int fd) {
    std::vector<uint8_t> body;
    put(body, 2, 2);  // CreateWnd
    put(body, 7, 8);  // sequence
    put(body, 0, 8);  // no parent
    put(body, 0, 4);
    put(body, 0, 4);
    for (int i = 0; i < 4; ++i) put(body, 10, 4);
    put(body, 1, 4);  // thread
    put(body, 1, 4);  // class "F"
    put(body, 'F', 2);
    put(body, 0, 4);  // no title
    std::vector<uint8_t> frame;
    put(frame, body.size(), 4);
    frame.insert(frame.end(), body.begin(), body.end());
    if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) abort();
    uint8_t reply[4 + 2 + 8 + 8];
    size_t got = 0;
    while (got < sizeof reply) {
        ssize_t n = read_answer(fd, reply + got, sizeof reply - got);
        if (n <= 0) abort();
        got += static_cast<size_t>(n);
    }
    uint64_t h = 0;
    for (int i = 0; i < 8; ++i) h |= static_cast<uint64_t>(reply[14 + i]) << (8 * i);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_server_once();
    int fd = connect_server();
    uint64_t own = create_window(fd);
    std::vector<uint8_t> input(data, data + size);
    for (size_t i = 0; i + 8 <= input.size(); ++i) {
        bool marker = true;
        for (size_t k = 0; k < 8 && marker; ++k) marker = input[i + k] == 0xF0;
        if (!marker) continue;
        for (size_t k = 0; k < 8; ++k) input[i + k] = static_cast<uint8_t>(own >> (8 * k));
        i += 7;
    }
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = send(fd, input.data() + done, input.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    check_alive();
    fuzz_controls(data, size);
    fuzz_type(data, size);
    return 0;
}
