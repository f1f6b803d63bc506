// The simulated GPS receiver.
#include "GpsReceiverSim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "ce/clock.h"
#include "ce/hub.h"

namespace unit::sim {
namespace {

using steady = std::chrono::steady_clock;
constexpr int kBitsPerByte = 10;   // start, eight data bits, stop
constexpr size_t kLineMax = 4096;  // a longer line from the program is cut there
constexpr int kIdlePollMs = 20;
constexpr int64_t kDayMs = 24 * 3600 * 1000;
constexpr int64_t kUsualGapMs = 1000;     // a gap the log does not give
constexpr int64_t kLongestGapMs = 10000;  // a longer one is a break in the recording
constexpr uint64_t kLateMs = 1000;        // a fix this late starts the count anew

// The field that holds the time of day, by the sentence's kind (the talker left out).
int time_field(std::string_view kind) {
    for (std::string_view k : {"RMC", "GGA", "GNS", "ZDA", "GBS", "GST", "GRS"})
        if (kind == k) return 1;
    return kind == "GLL" ? 5 : -1;
}

}  // namespace

std::optional<uint32_t> nmea_fix_time_ms(std::string_view sentence) {
    if (sentence.size() < 7 || sentence[0] != '$' || sentence[6] != ',') return std::nullopt;
    const int field = time_field(sentence.substr(3, 3));
    if (field < 0) return std::nullopt;
    size_t at = 0;
    for (int i = 0; i < field && at != std::string_view::npos; ++i) at = sentence.find(',', at + 1);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view t = sentence.substr(at + 1);
    t = t.substr(0, t.find_first_of(",*"));
    auto digit = [&](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
    for (size_t i = 0; i < 6; ++i)
        if (!digit(i)) return std::nullopt;
    auto two = [&](size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    const int h = two(0), m = two(2), sec = two(4);
    if (h > 23 || m > 59 || sec > 60) return std::nullopt;
    int ms = 0;
    if (t.size() > 6) {
        if (t[6] != '.') return std::nullopt;
        int scale = 100;
        for (size_t i = 7; i < t.size(); ++i, scale /= 10) {
            if (!digit(i)) return std::nullopt;
            ms += (t[i] - '0') * scale;
        }
    }
    return static_cast<uint32_t>(((h * 60 + m) * 60 + sec) * 1000 + ms);
}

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
    fix_times_ = cfg_.fix_times;
    noise_ = cfg_.noise_bytes;
    loop_ = cfg_.loop;
}

GpsReceiverSim::~GpsReceiverSim() {
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
}

void GpsReceiverSim::wake() {
    ce::hub::notify(ce::hub::key_of(this));
}

void GpsReceiverSim::set_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(mu_);
    sink_ = std::move(sink);
}

void GpsReceiverSim::pause(bool paused) {
    paused_ = paused;
    wake();
}
void GpsReceiverSim::set_rate(uint32_t rate) {
    rate_ = rate;
    wake();
}
void GpsReceiverSim::set_fix_times(bool on) {
    fix_times_ = on;
    wake();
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
    wake();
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

uint64_t GpsReceiverSim::fix_due(const std::string& line) {
    const std::optional<uint32_t> t = nmea_fix_time_ms(line);
    if (!t || t == last_fix_) return 0;  // no fix time, or the fix under way
    const uint64_t now = ce::clock::now_ms();
    if (!last_fix_) {
        last_fix_ = t;
        fix_sent_at_ = now;
        return 0;
    }
    int64_t gap = int64_t{*t} - int64_t{*last_fix_};
    if (gap < -kDayMs / 2) gap += kDayMs;  // past midnight
    if (gap <= 0 || gap > kLongestGapMs) gap = kUsualGapMs;
    last_fix_ = t;
    fix_sent_at_ += static_cast<uint64_t>(gap);
    // Held up longer (paused, a slow line): the fixes go on from now, not in a burst.
    if (fix_sent_at_ + kLateMs < now) fix_sent_at_ = now;
    return fix_sent_at_;
}

void GpsReceiverSim::run() {
    ce::hub::Interest woken{ce::hub::key_of(this)};
    size_t next = 0;
    auto due = steady::now();
    uint64_t timed = UINT64_MAX, fix_at = 0;  // the line fix_at was worked out for
    while (!stop_) {
        const uint32_t mark = woken.mark();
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
        if (fix_times_ && pace != GpsReceiverConfig::kFast) {
            if (timed != sent_) {
                timed = sent_;
                fix_at = fix_due(cfg_.lines[next]);
            }
            if (ce::clock::now_ms() < fix_at) {
                // Until then (or a command, a stop, the program writing).
                pollfd p{pty_->near_fd(), POLLIN, 0};
                woken.poll(mark, fix_at, &p, 1);
                continue;
            }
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
