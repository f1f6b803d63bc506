/*
 * Holds the simulated devices of one unit, joins them to each other and answers text commands
 * about them. set_stations() gives the tuner chip its band and the RDS driver one source per FM
 * station, so that a later tune of the chip only has to pass a frequency on to the driver. Device
 * events come back through sinks that capture this and end in log(), which writes them one at a
 * time under log_lock_. install() registers the simulators before it binds device names to them,
 * and starts Bluetooth only when binding. command() splits a line into verb and argument and hands
 * the larger groups to gps(), bluetooth() and advance().
 */
#include "UnitDevices.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "system/RdsBlockRing.h"
#include "RdsDriverSim.h"
#include "RdsSpyLog.h"
#include "BtModuleHost.h"
#include "DeviceLine.h"
#include "GpsReceiverSim.h"
#include "MicomBootSim.h"
#include "Tda7705Sim.h"
#include "system/BoardGpio.h"
#include "ce/json.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/devices.h"
#include "ce/registry.h"
#include "ce/runtime.h"
#include "ce/text.h"

namespace unit::dev {
namespace {

namespace drv = unit::rdsdrv;

// Upper case with leading zeros, so 0 gives "0000" and 0x2A1 gives "02A1"; four digits and the
// terminator fit the buffer.
std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

// A control reply of one field: {"ok":"advance"}, {"error":"..."}.
std::string reply(std::string_view key, std::string_view text) {
    return ce::JsonObject().add(key, text).str();
}

// A recorded broadcast that starts again at its end, as a station stays on air.
class LoopedLog final : public drv::Source {
public:
    explicit LoopedLog(std::vector<unit::rds::Group> groups) : groups_(std::move(groups)) {}
    std::optional<unit::rds::Group> next() override {
        // Tested before the wrap below, which would otherwise read element 0 of an empty vector.
        if (groups_.empty()) return std::nullopt;
        // The wrap happens on the call after the last group: with three groups the indexes run 0,
        // 1, 2, 0.
        if (pos_ >= groups_.size()) pos_ = 0;
        return groups_[pos_++];
    }

private:
    std::vector<unit::rds::Group> groups_;
    size_t pos_ = 0;
};

// The PI a recording carries most often in block A.
uint16_t main_pi(const std::vector<unit::rds::Group>& groups) {
    // Ordered by PI, which settles ties below.
    std::map<uint16_t, size_t> count;
    // Blocks that were not received and blocks of value 0 are left out, so a result of 0 can only
    // mean that no PI was found; set_stations() relies on that to reject a recording.
    for (const auto& g : groups)
        if (g.received[unit::rds::kBlockA] && g.blocks[unit::rds::kBlockA])
            ++count[g.blocks[unit::rds::kBlockA]];
    uint16_t best = 0;
    size_t most = 0;
    // The strict comparison keeps the first of equals, and the map runs upwards: D301 and D3A2
    // with five blocks each give D301.
    for (auto [pi, n] : count)
        if (n > most) best = pi, most = n;
    return best;
}

// The recorded logs of the folder, by path relative to it, in name order.
std::vector<std::string> list_logs(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the walk just ends,
    // with the logs found so far or none.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // An entry that cannot be examined is skipped without ending the walk, because a
        // successful increment() clears ec before the loop condition reads it.
        if (!it->is_regular_file(ec)) continue;
        const auto ext = it->path().extension();
        // The comparison is case-sensitive: "a.RDS" is not listed.
        if (ext == ".spy" || ext == ".rds")
            out.push_back(it->path().lexically_relative(dir).string());
    }
    // Directory order is unspecified; sorting makes the same folder give the same recordings to
    // the same stations each time.
    std::sort(out.begin(), out.end());
    return out;
}

// An activation of the RDS driver made for another process of the unit; it ends when that
// process closes the connection.
class HostedActivation final : public ce::IoObject {
public:
    // Takes over the handle; from here on only on_close() deactivates it.
    explicit HostedActivation(HANDLE h) : h_(h) {}
    ~HostedActivation() override { on_close(); }
    // May run twice, by an explicit close and again from the destructor, perhaps on different
    // threads. The lock and the cleared handle make sure the driver is deactivated once.
    void on_close() override {
        std::lock_guard guard(lock_);
        if (h_) DeactivateDevice(h_);
        h_ = nullptr;
    }

private:
    std::mutex lock_;
    HANDLE h_;
};

// The factory behind the "rdsdrv" simulator. The driver's handle lives in the returned object, so
// dropping that object ends the activation.
std::shared_ptr<ce::IoObject> activate_rds_driver() {
    HANDLE h = ActivateDevice(kRdsDriverKey, 0);
    if (!h) return nullptr;  // the last error says why (ERROR_DEVICE_IN_USE, ...)
    ce::log_line("unit-devices", "RDS driver activated for a client");
    return std::make_shared<HostedActivation>(h);
}

// Creates the key or opens an existing one. On failure the key stays unmarked and nothing is
// reported.
void mark_driver_hosted() {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRdsDriverKey, 0, nullptr, 0, 0, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return;
    // Must equal the simulator name that install() registers. The size passed below is in bytes
    // with the terminator, as REG_SZ wants: seven char16_t, 14 bytes.
    static const char16_t kSim[] = u"rdsdrv";
    RegSetValueExW(key, u"Unit", 0, REG_SZ, reinterpret_cast<const BYTE*>(kSim), sizeof kSim);
    RegCloseKey(key);
}

// Wraps a plain band as a table without logs or line numbers, so the built-in band takes the same
// path through set_stations() as a file.
StationTable table_of(std::vector<unit::tuner::Station> band) {
    StationTable t;
    for (auto& s : band) t.stations.push_back({std::move(s), {}, 0});
    return t;
}

}  // namespace

UnitDevices::UnitDevices()
    : gpio_(std::make_shared<BoardGpioSim>()), chip_(std::make_shared<unit::tuner::Tda7705Sim>()) {
    // The first name of each pair must match a name registered in install(), since binding builds
    // "unit:" plus that name as the target.
    devices_.push_back({"zal1", u"ZAL1:"});
    devices_.push_back({"tda7705", u"I2C1:"});
    devices_.push_back({"wav1", u"WAV1:"});
    devices_.push_back({"dss1", u"DSS1:"});
    devices_.push_back({"ird0", u"IRD0:"});
    chip_->attach_reset(*gpio_);
    // Runs on a tune of the chip; station is null where the band has nothing at that frequency.
    chip_->on_tuned([this](uint32_t khz, const unit::tuner::Station* station) {
        // The driver counts in 10 kHz units: 89300 kHz becomes 8930. An AM frequency becomes 0,
        // which matches no FM programme.
        drv::tune(is_fm_khz(khz) ? khz / 10 : 0);
        log(device_line("tda7705")
                .add("op", "tuned")
                .add("khz", khz)
                .add("station", station != nullptr)
                .str());
    });
    // A unit has a working band even if load_stations() is never called or fails.
    set_stations(table_of(unit::tuner::default_fm_band()), false, {});
}

UnitDevices::~UnitDevices() {
    // The hosts go first, while log_ and its lock still exist, because the sinks of bt_ and gps_
    // call log().
    bt_.reset();
    gps_.reset();
    boot_.reset();
    // The platform was given access to gpio_ and chip_ by install(), so they can outlive this
    // object; their callbacks hold a bare this and have to be removed.
    gpio_->set_sink(nullptr);
    chip_->on_tuned(nullptr);
    if (log_) std::fclose(log_);
}

bool UnitDevices::load_stations(const std::filesystem::path& table, bool recorded,
                                const std::filesystem::path& logs_dir, std::string* error) {
    // The table is read completely before anything is replaced.
    auto t = read_station_table(table, error);
    if (!t) return false;
    set_stations(*t, recorded, logs_dir);
    return true;
}

void UnitDevices::set_stations(const StationTable& table, bool recorded,
                               const std::filesystem::path& logs_dir) {
    // Withdraws the old programmes first, since the new table may not have these frequencies and
    // would not overwrite them. programmes_ is the record of what was handed to the driver.
    for (const auto& p : programmes_) drv::set_programme_for_frequency(p.freq_khz / 10, nullptr);
    programmes_.clear();
    std::vector<unit::tuner::Station> band;
    recorded = recorded || table.recorded;
    std::vector<std::string> spare;  // logs for stations that name none
    if (!logs_dir.empty()) {
        // Recordings that a station asks for by name are kept out of the spares, so another
        // station is not given the same one. Paths are normalised to compare equal with
        // list_logs(): "x/../a.rds" matches "a.rds".
        std::set<std::string> named;
        for (const auto& e : table.stations)
            if (!e.log.empty())
                named.insert(std::filesystem::path(e.log).lexically_normal().string());
        if (recorded)
            for (auto& l : list_logs(logs_dir))
                if (!named.count(l)) spare.push_back(std::move(l));
    } else if (recorded) {
        ce::log_line("unit-devices",
                     "Warning: no recorded logs; stations play their own programmes");
    }
    // Spares go out in table order, each at most once. With recordings a, b and three FM stations
    // of which the first names a, the second gets b and the third falls back to its own programme.
    size_t next_spare = 0;
    for (const auto& e : table.stations) {
        band.push_back(e.station);
        const uint32_t khz = e.station.freq_khz;
        // AM stations are part of the chip's band but get no driver source and no entry in
        // programmes_.
        if (!is_fm_khz(khz)) continue;
        Programme p{khz, "none", 0};
        std::shared_ptr<drv::Source> source;
        std::string log = e.log;
        if (log.empty() && recorded && next_spare < spare.size()) log = spare[next_spare++];
        // A log named by a station is ignored when there is no logs folder; the station then falls
        // through to its encoder programme.
        if (!log.empty() && !logs_dir.empty()) {
            // The path was checked to stay inside the folder when the table was read; the
            // file itself may still be missing or hold nothing usable.
            auto spy = unit::rds::read_spy_log(logs_dir / log);
            if (spy && !spy->groups.empty() && main_pi(spy->groups) != 0) {
                // The PI has to be taken before the groups are moved into the source below.
                p.pi = main_pi(spy->groups);
                p.source = "log:" + log;
                source = std::make_shared<LoopedLog>(std::move(spy->groups));
            } else {
                ce::log_line("unit-devices", "Warning: %.1f MHz: no usable recording \"%s\"",
                             khz / 1000.0, log.c_str());
            }
        }
        // Also the fallback for a recording that turned out unusable, so such a station keeps its
        // RDS if the table describes one.
        if (!source && e.station.rds) {
            p.pi = e.station.rds->pi;
            p.source = "encoder";
            source = drv::encoder_source(*e.station.rds);
        }
        // The source may still be null here: the station is then listed as "none" with PI 0.
        drv::set_programme_for_frequency(khz / 10, source);
        programmes_.push_back(std::move(p));
    }
    // Handed over after the loop, when the driver already has the sources for the new frequencies.
    chip_->set_stations(std::move(band));
}

void UnitDevices::install(bool bind) {
    ce::devices::register_simulator("zal1", gpio_->factory());
    ce::devices::register_i2c_target("tda7705", chip_);
    drv::install(drv::Pace::kRealtime);
    ce::devices::register_simulator("rdsdrv", activate_rds_driver);
    // Events that arrive before open_log() has succeeded are dropped by log().
    gpio_->set_sink([this](const std::string& line) { log(line); });
    ce::devices::register_simulator("wav1", wav1_->factory());
    wav1_->set_sink([this](const std::string& line) { log(line); });
    ce::devices::register_simulator("dss1", dss_->factory());
    dss_->set_sink([this](const std::string& line) { log(line); });
    ce::devices::register_simulator("ird0", ird_->factory());
    ird_->set_sink([this](const std::string& line) { log(line); });
    // Without bind the device table and the registry key stay untouched and no Bluetooth module is
    // started, so the bt- commands answer with an error.
    if (bind) {
        // A failure here is only a warning; the remaining devices are bound all the same.
        if (!set_video_hardware_ready())
            ce::log_line("unit-devices", "Warning: the scaler and rotator are not in memory");
        for (const auto& d : devices_)
            ce::devices::bind(d.device_name, u"unit:" + ce::from_utf8(d.simulator));
        mark_driver_hosted();
        start_bluetooth();
    }
}

static unit::sim::BtModuleConfig default_bt_module() {
    unit::sim::BtModuleConfig cfg;
    unit::sim::BtPhone phone;
    phone.addr = {0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};
    phone.name = "Demo phone";
    phone.connects_after_pairing = true;
    // Book 0 is the one that load_book() replaces.
    phone.books[0] =
        "BEGIN:VCARD\r\nN:Dufner;Hans;;;\r\nTEL;CELL:01012345678\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:Anna Berg\r\nTEL;HOME:0299998888\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:Office\r\nTEL;WORK:021234567\r\nEND:VCARD\r\n";
    cfg.phones.push_back(phone);
    // Only the first phone starts out paired.
    cfg.paired.push_back(phone.addr);
    unit::sim::BtPhone second;
    // Has to stay at index 1 of cfg.phones, because pair() addresses it by that index.
    second.addr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    second.name = "Second phone";
    second.connects_after_pairing = true;
    cfg.phones.push_back(second);
    // The phone the mirroring client pairs by its address.
    unit::sim::BtPhone mirrored;
    mirrored.addr = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
    mirrored.name = "Mirrored phone";
    cfg.phones.push_back(mirrored);
    // The module keeps its paired table and the phone connected last between starts.
    cfg.memory = ce::runtime::root_dir() / ".bt-module";
    return cfg;
}

void UnitDevices::start_bluetooth() {
    bt_ = unit::sim::BtModuleHost::start(u"COM2:", default_bt_module());
    // Without a host the unit runs on; bluetooth() checks for this case.
    if (!bt_) return;
    bt_->set_sink(
        [this](const std::string& line) { log(device_line("bt").add_raw("cmd", line).str()); });
    // Only the rising edge restarts the module, so holding the reset line low does nothing by
    // itself. bt_ is tested again because the listener belongs to gpio_, not to the host.
    gpio_->add_listener(GPIO_PORT_BT_RESET, GPIO_MASK_BT_RESET, [this](const GpioEdge& e) {
        if (e.high && bt_) bt_->reset();
    });
}

bool UnitDevices::start_gps(const std::filesystem::path& nmea, std::string* error) {
    auto lines = unit::sim::load_nmea_log(nmea);
    // An unreadable file gives no value and a file without sentences gives an empty list; the two
    // get different messages. error must not be null.
    if (!lines || lines->empty()) {
        *error = lines ? "no \"$\" line in " + nmea.string() : "cannot read " + nmea.string();
        return false;
    }
    unit::sim::GpsReceiverConfig cfg;
    cfg.lines = std::move(*lines);
    cfg.loop = true;
    cfg.fix_times = true;  // a recorded drive plays at its own pace
    gps_ = unit::sim::GpsReceiverSim::start(u"COM1:", std::move(cfg));
    if (!gps_) {
        *error = "no pseudo-terminal for COM1:";
        return false;
    }
    gps_->set_sink(
        [this](const std::string& line) { log(device_line("gps").add("wrote", line).str()); });
    return true;
}

bool UnitDevices::start_bootloader(const std::u16string& port, const sim::MicomBootConfig& cfg) {
    boot_ = unit::sim::MicomBootSim::start(port, cfg);
    // No sink is set: the boot loader is seen only through the "bootloader" command.
    return boot_ != nullptr;
}

std::string UnitDevices::gps(const std::string& verb, const std::string& arg) {
    if (!gps_) return reply("error", "no GPS receiver");
    if (verb == "gps" && arg.empty()) {
        ce::JsonArray wrote;
        for (const std::string& l : gps_->received()) wrote.add(l);
        return ce::JsonObject()
            .add("sent", gps_->lines_sent())
            .add("speed", gps_->speed())
            .add("wrote", wrote)
            .str();
    }
    // Zero passes as a number because gps-noise accepts it; gps-rate demands more than 0, since a
    // rate of 0 stands for the line speed there.
    int n = 0;
    const bool number = !arg.empty() &&
                        std::from_chars(arg.data(), arg.data() + arg.size(), n).ec == std::errc{} &&
                        n >= 0;
    if (verb == "gps-rate" &&
        (arg == "log" || arg == "line" || arg == "fast" || (number && n > 0))) {
        // Two settings make one pace: "log" is fix times with rate 0, "line" is rate 0 alone,
        // "fast" is kFast, and "960" is 960 bytes a second, the last three without fix times.
        gps_->set_fix_times(arg == "log");
        gps_->set_rate(arg == "log" || arg == "line" ? 0
                       : arg == "fast"               ? unit::sim::GpsReceiverConfig::kFast
                                                     : static_cast<uint32_t>(n));
    } else if (verb == "gps-loop" && (arg == "on" || arg == "off"))
        gps_->set_loop(arg == "on");
    else if (verb == "gps-pause" && arg.empty())
        gps_->pause(true);
    else if (verb == "gps-resume" && arg.empty())
        gps_->pause(false);
    else if (verb == "gps-noise" && number && n <= 4096)
        gps_->set_noise(n);
    else if (verb == "gps-hangup" && arg.empty())
        gps_->hang_up();
    else
        return reply("error", "unknown command");
    // Reached only by commands that were carried out; a known verb with a bad argument ends in
    // "unknown command" above.
    return reply("ok", verb);
}

std::string UnitDevices::bluetooth(const std::string& verb, const std::string& arg) {
    if (!bt_) return reply("error", "no Bluetooth module");
    // Only the length of the number is checked, not that it consists of digits.
    if (verb == "bt-incoming" && !arg.empty() && arg.size() <= 20)
        bt_->with([&](unit::sim::BtModuleSim& m) { m.incoming_call(arg); });
    else if (verb == "bt-answer" && arg.empty())
        bt_->with([](unit::sim::BtModuleSim& m) { m.remote_answers(); });
    else if (verb == "bt-hangup" && arg.empty())
        bt_->with([](unit::sim::BtModuleSim& m) { m.remote_hangs_up(); });
    else if (verb == "bt-pair" && arg.empty())
        return pair();
    else if (verb == "bt-pair-timeout" && arg.empty())
        bt_->with([](unit::sim::BtModuleSim& m) { m.pairing_times_out(); });
    else if (verb == "bt-book" && !arg.empty())
        return load_book(arg);
    else if (verb == "bt-faults")
        return line_faults(arg);
    else
        return reply("error", "unknown command");
    return reply("ok", verb);
}

// "RATE SEED": a bad line between the module and "COM2:" (RATE 0 to 0.5 per byte).
std::string UnitDevices::line_faults(const std::string& arg) {
    // Starts out of range, so a rate that was not read cannot pass for a valid one.
    double rate = -1;
    unsigned long seed = 0;
    char rest = 0;
    // The third conversion catches trailing text: "0.1 7" converts two fields and passes, "0.1 7
    // x" converts three and fails. Writing !(rate >= 0) also refuses NaN, which %lf can read and
    // which would pass a test for rate < 0.
    if (std::sscanf(arg.c_str(), "%lf %lu %c", &rate, &seed, &rest) != 2 || !(rate >= 0) ||
        rate > 0.5)
        return reply("error", "bt-faults RATE SEED: a rate of 0 to 0.5 and a seed");
    bt_->set_line_faults(rate, static_cast<uint32_t>(seed));
    return reply("ok", "bt-faults");
}

// The second phone asks to pair, once the module has started (a module in its reset would
// lose the request).
std::string UnitDevices::pair() {
    bool started = false;
    // The state is tested in the same with() call that makes the request, and started carries the
    // result out of the lambda.
    bt_->with([&](unit::sim::BtModuleSim& m) {
        started = m.state() != btlink::bt_state_uninit;
        if (started) m.phone_requests_pairing(1);
    });
    if (!started) return reply("error", "the Bluetooth module has not started yet: try again");
    return reply("ok", "bt-pair");
}

// The contacts of the phone a person means (BtModuleSim::book_phone) from a vCard file;
// the answer names the phone.
std::string UnitDevices::load_book(const std::string& path) {
    constexpr std::uintmax_t kMaxBook = 8u << 20;  // far above 5000 contacts
    std::error_code ec;
    // Measured before reading, so an oversized file is never loaded into memory; a missing file is
    // reported through ec.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxBook) return reply("error", "no vCard file of at most 8 MiB");
    std::ifstream in(path, std::ios::binary);
    std::string vcf(std::istreambuf_iterator<char>(in), {});
    // The iterators read the stream's buffer directly and leave its flags alone, so what this
    // catches is a file that could not be opened.
    if (!in.good() && !in.eof()) return reply("error", "cannot read the vCard file");
    std::string phone;
    // The phone is chosen, given its book and named in one with() call, so the answer names the
    // phone that got the contacts. vcf is moved from, so the lambda can only be run once.
    bt_->with([&](unit::sim::BtModuleSim& m) {
        const size_t i = m.book_phone();
        m.set_book(i, 0, std::move(vcf));
        phone = m.phone(i).name;
    });
    return ce::JsonObject().add("ok", "bt-book").add("phone", phone).str();
}

bool UnitDevices::open_log(const std::string& path) {
    std::lock_guard guard(log_lock_);
    // The old log is closed before the new one is tried: if opening fails, logging is off until a
    // later call succeeds.
    if (log_) std::fclose(log_);
    log_ = std::fopen(path.c_str(), "a");
    return log_ != nullptr;
}

// Called from the sinks of several devices; the lock keeps a line and its newline together and
// guards against open_log() changing the file meanwhile.
void UnitDevices::log(const std::string& line) {
    std::lock_guard guard(log_lock_);
    if (!log_) return;
    std::fputs(line.c_str(), log_);
    std::fputc('\n', log_);
    // Flushed after each line, so the file can be followed live and lines already logged survive a
    // killed process.
    std::fflush(log_);
}

std::string UnitDevices::advance(const std::string& arg) {
    if (!ce::clock::is_manual()) return reply("error", "advance needs --manual-clock");
    uint64_t ms = 0;
    // The whole argument has to be one number: "500ms" stops early and fails the test on r.ptr,
    // while "-5" and an empty argument fail in from_chars itself.
    auto r = std::from_chars(arg.data(), arg.data() + arg.size(), ms);
    if (r.ec != std::errc() || r.ptr != arg.data() + arg.size() || ms < 1 || ms > 600000)
        return reply("error", "advance takes 1 to 600000 ms");
    ce::clock::advance(ms);
    // Read after the step: from 1000 ms, "advance 500" waits for the driver to reach 1500.
    const uint64_t target = ce::clock::now_ms();
    // The driver's thread runs on; wait (host time, bounded) until it has played the step.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Fetched anew on each pass, as a client may close the driver during the wait. No driver,
        // or one that has finished, ends the wait too, since neither would ever reach the target.
        auto d = drv::active_driver();
        if (!d || d->played_to_ms() >= target || d->finished()) break;
        // The platform clock has already moved when this error is returned; repeating the command
        // would move it again.
        if (std::chrono::steady_clock::now() > limit)
            return reply("error", "the RDS driver did not catch up");
        // Sleeps in host time, because the manual clock stands still here.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto d = drv::active_driver();
    return ce::JsonObject()
        .add("ok", "advance")
        .add("now_ms", target)
        .add("groups", d ? d->groups_written() : 0)
        .str();
}

std::vector<std::string> UnitDevices::command(const std::string& line, bool* quit) {
    std::vector<std::string> out;
    // Only the first space splits, so the argument may hold more of them: "bt-faults 0.1 7" gives
    // "0.1 7". Without a space, find() returns npos and the whole line is the verb.
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "list" && arg.empty()) {
        ce::JsonArray devices;
        for (const auto& d : devices_)
            devices.add(
                ce::JsonObject().add("name", ce::to_utf8(d.device_name)).add("sim", d.simulator));
        const auto drivers = ce::JsonArray().add(
            ce::JsonObject().add("key", "Drivers\\ZAL\\RdsDrv").add("sim", "rdsdrv"));
        out.push_back(ce::JsonObject().add("devices", devices).add("drivers", drivers).str());
    } else if (verb == "gpio-log" && arg.empty()) {
        // A copy, so the closing count agrees with the lines sent even if new edges arrive
        // meanwhile.
        const auto events = gpio_->events();
        for (const auto& e : events) out.push_back(to_json(e));
        out.push_back(ce::JsonObject().add("end", "gpio-log").add("count", events.size()).str());
    } else if (verb == "gpio-clear" && arg.empty()) {
        gpio_->clear_events();
        out.push_back(reply("ok", "gpio-clear"));
    } else if (verb == "stations" && arg.empty()) {
        // Lists FM stations only, as programmes_ holds no AM entries.
        ce::JsonArray stations;
        for (const auto& p : programmes_)
            stations.add(ce::JsonObject()
                             .add("khz", p.freq_khz)
                             .add("source", p.source)
                             .add("pi", hex4(p.pi)));
        out.push_back(ce::JsonObject().add("stations", stations).str());
    } else if (verb == "tuner" && arg.empty()) {
        auto d = drv::active_driver();
        out.push_back(ce::JsonObject()
                          .add("tuned_khz", chip_->tuned_khz())
                          .add("rds_freq", drv::tuned_frequency())
                          .add("driver", d != nullptr)
                          .add("groups", d ? d->groups_written() : 0)
                          .str());
    } else if (verb == "clock" && arg.empty()) {
        out.push_back(ce::JsonObject()
                          .add("now_ms", ce::clock::now_ms())
                          .add("manual", ce::clock::is_manual())
                          .str());
    } else if (verb == "advance") {
        out.push_back(advance(arg));
    } else if (verb == "bt-log" && arg.empty()) {
        // This test has to come before the "bt-" prefix below, which would pass the verb to
        // bluetooth(), where it is unknown.
        std::vector<std::string> lines = bt_ ? bt_->command_log() : std::vector<std::string>{};
        out.insert(out.end(), lines.begin(), lines.end());
        out.push_back(ce::JsonObject().add("end", "bt-log").add("count", lines.size()).str());
    } else if (verb.starts_with("bt-")) {
        out.push_back(bluetooth(verb, arg));
    } else if (verb == "gps" || verb.starts_with("gps-")) {
        out.push_back(gps(verb, arg));
    } else if (verb == "bootloader" && arg.empty()) {
        if (!boot_) {
            out.push_back(reply("error", "no boot loader"));
        } else {
            // Size and checksum are taken from this one copy, so they belong together.
            const std::vector<uint8_t> flash = boot_->flash();
            char crc[16];
            // 0 is zlib's starting value for a CRC-32; the eight padded digits fit the buffer.
            std::snprintf(
                crc, sizeof crc, "%08X",
                static_cast<unsigned>(::crc32(0L, flash.data(), static_cast<uInt>(flash.size()))));
            out.push_back(ce::JsonObject()
                              .add("size", flash.size())
                              .add("crc", crc)
                              .add("write_frames", boot_->write_frames())
                              .add("verify_frames", boot_->verify_frames())
                              .str());
        }
    } else if (verb == "quit" && arg.empty()) {
        // quit may be null; the answer is given either way.
        if (quit) *quit = true;
        out.push_back(reply("ok", "quit"));
    } else if (!line.empty()) {
        // An empty line gets no answer at all; a line holding only a space counts as an unknown
        // command.
        out.push_back(reply("error", "unknown command"));
    }
    return out;
}

std::filesystem::path default_logs_dir() {
    std::filesystem::path testdata;
    // A variable that is set but empty counts as unset, and the path fixed at build time is used.
    if (const char* v = std::getenv("HEADUNIT_TESTDATA"); v && *v)
        testdata = v;
    else
        testdata = UNIT_DEVICES_TESTDATA;
    return unit::rds::recorded_logs_dir(testdata);
}

std::filesystem::path default_station_table() {
    std::error_code ec;
    // This link names the running program whatever the current directory is. If it cannot be read,
    // or no table lies beside the program, the path fixed at build time is returned without
    // checking that it exists.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "stations" / "default.stations";
        if (std::filesystem::is_regular_file(beside, ec)) return beside;
    }
    return UNIT_DEVICES_STATIONS;
}

}  // namespace unit::dev
