// The window server reads frames from every process of the unit: each input is written to
// it by one client as raw bytes, and a well-formed request afterwards must still be answered.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ce/ui_server.h"

// The controls of a window of this process under the same bytes (fuzz_controls.cpp).
void fuzz_controls(const uint8_t* data, size_t size);
void fuzz_type(const uint8_t* data, size_t size);

namespace {

std::string g_socket;

void start_server_once() {
    if (!g_socket.empty()) return;
    std::string dir = (std::filesystem::temp_directory_path() / "hu-fuzz-XXXXXX").string();
    if (!mkdtemp(dir.data())) abort();
    setenv("HEADUNIT_RUNTIME", dir.c_str(), 1);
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

// A RegisterMsg request for "A" (sequence 1); the server must answer it.
void check_alive() {
    const uint8_t frame[] = {16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'A', 0};
    int fd = connect_server();
    if (write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) abort();
    uint8_t reply[64];
    if (read(fd, reply, sizeof reply) <= 0) abort();
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_server_once();
    int fd = connect_server();
    size_t done = 0;
    while (done < size) {
        ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    check_alive();
    fuzz_controls(data, size);
    fuzz_type(data, size);
    return 0;
}
