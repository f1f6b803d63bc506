#pragma once
// Serves the simulators registered in this process (ce::devices::register_simulator,
// register_i2c_target) to the "unit:" backends of the unit's programs, on the socket
// $HEADUNIT_RUNTIME/unit-devices.sock: one thread per connection, one device per connection.
#include <atomic>
#include <string>
#include <thread>

#include "ConnectionPool.h"

namespace unit::dev {

class DeviceHost {
public:
    DeviceHost() = default;
    ~DeviceHost();  // stop()
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // Binds the socket (replacing a stale one) and starts accepting; false when it cannot.
    bool start();
    // Closes the socket and every connection, and joins their threads.
    void stop();

    // Handles one connection's byte stream until it ends; exposed for the protocol tests.
    static void serve(int fd);

private:
    void accept_loop();

    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::string path_;
    std::thread acceptor_;
    ConnectionPool connections_;
    std::atomic<bool> stopping_{false};
};

}  // namespace unit::dev
