// The simulated GPS receiver.
#include "GpsReceiverSim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

namespace unit::sim {
namespace {

using steady = std::chrono::steady_clock;
constexpr int kBitsPerByte = 10;   // start, eight data bits, stop
constexpr size_t kLineMax = 4096;  // a longer line from the program is cut there
constexpr int kIdlePollMs = 20;

}  // namespace

std::optional<std::vector<std::string>> load_nmea_log(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (!line.empty() && line[0] == '$') lines.push_back(line);
    }
    return lines;
}

std::unique_ptr<GpsReceiverSim> GpsReceiverSim::start(std::u16string_view device,
                                                      GpsReceiverConfig cfg) {
    auto pty = ce::devices::PtyPair::open();
    if (!pty || !pty->bind(device)) return nullptr;
    std::unique_ptr<GpsReceiverSim> sim(new GpsReceiverSim(std::move(*pty), std::move(cfg)));
    sim->thread_ = std::thread([s = sim.get()] { s->run(); });
    return sim;
}

GpsReceiverSim::GpsReceiverSim(ce::devices::PtyPair pty, GpsReceiverConfig cfg)
    : pty_(std::move(pty)), cfg_(std::move(cfg)) {
    ::fcntl(pty_->near_fd(), F_SETFL, ::fcntl(pty_->near_fd(), F_GETFL) | O_NONBLOCK);
    paused_ = cfg_.start_paused;
    rate_ = cfg_.rate;
    noise_ = cfg_.noise_bytes;
    loop_ = cfg_.loop;
}

GpsReceiverSim::~GpsReceiverSim() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void GpsReceiverSim::set_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(mu_);
    sink_ = std::move(sink);
}

void GpsReceiverSim::pause(bool paused) {
    paused_ = paused;
}
void GpsReceiverSim::set_rate(uint32_t rate) {
    rate_ = rate;
}
void GpsReceiverSim::set_loop(bool loop) {
    loop_ = loop;
    if (loop) finished_ = false;
}
void GpsReceiverSim::set_noise(int bytes) {
    noise_ = bytes < 0 ? 0 : bytes;
}

void GpsReceiverSim::hang_up() {
    stop_ = true;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    std::lock_guard guard(mu_);
    pty_.reset();  // closes both ends and unbinds the device name
}

std::vector<std::string> GpsReceiverSim::received() const {
    std::lock_guard guard(mu_);
    return received_;
}

uint32_t GpsReceiverSim::speed() const {
    std::lock_guard guard(mu_);
    return pty_ ? pty_->far_speed() : 0;
}

void GpsReceiverSim::take_input() {
    char buf[512];
    for (;;) {
        pollfd p{pty_->near_fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = ::read(pty_->near_fd(), buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard guard(mu_);
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c == '\r') continue;
            if (c == '\n' || partial_.size() >= kLineMax) {
                received_.push_back(partial_);
                if (sink_) sink_(partial_);
                partial_.clear();
                if (c == '\n') continue;
            }
            partial_.push_back(c);
        }
    }
}

// Waits while the line's buffer is full (nobody reads while the port is closed), so a stop
// never finds the thread blocked in a write.
bool GpsReceiverSim::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
        ssize_t n = ::write(pty_->near_fd(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            take_input();
            pollfd p{pty_->near_fd(), POLLOUT, 0};
            ::poll(&p, 1, kIdlePollMs);
        } else {
            return false;
        }
    }
    return done == bytes.size();
}

void GpsReceiverSim::run() {
    size_t next = 0;
    auto due = steady::now();
    while (!stop_) {
        take_input();
        const uint32_t rate = rate_.load();
        const uint32_t pace = rate == 0 ? pty_->far_speed() / kBitsPerByte : rate;
        if (next >= cfg_.lines.size() && loop_) next = 0;
        if (paused_ || next >= cfg_.lines.size() || pace == 0 || steady::now() < due) {
            if (next >= cfg_.lines.size()) finished_ = true;
            pollfd p{pty_->near_fd(), POLLIN, 0};
            ::poll(&p, 1, kIdlePollMs);
            continue;
        }
        std::string out;
        for (int i = 0; i < noise_.load(); ++i) {
            noise_seed_ = noise_seed_ * 1103515245u + 12345u;
            char c = static_cast<char>(noise_seed_ >> 16);
            out.push_back(c == '$' ? '#' : c);
        }
        out += cfg_.lines[next];
        out += "\r\n";
        if (!send(out)) break;
        ++sent_;
        ++next;
        if (pace != GpsReceiverConfig::kFast) {
            // The wire time of what went out; the next line waits for it.
            auto wire = std::chrono::microseconds(uint64_t{1000000} * out.size() / pace);
            due = std::max(due, steady::now() - std::chrono::milliseconds(100)) + wire;
        }
    }
}

}  // namespace unit::sim
