#pragma once
// The simulated hardware of a whole unit, as unit-devices hosts it: the board driver
// ("ZAL1:"), the TDA7705 tuner on "I2C1:" (its reset on ZAL1 port 2, pin 0x1, as the tuner
// library drives it) with the band of a station table, the RDS driver, and the Bluetooth
// module on "COM2:" (a pseudo-terminal; restarted by the rising edge of ZAL1 port 2, pin
// 0x04000000) with one paired phone and a small phone book; plus the JSON-lines log and
// the commands of the control channel.
//
// The RDS driver across processes. The radio's Datacast calls ActivateDevice for
// "Drivers\ZAL\RdsDrv" in the radio's process; the driver key carries "Unit" = "rdsdrv", so
// the platform forwards the activation to unit-devices (ce/devices.h): the simulator
// "rdsdrv" here activates the driver in this process for as long as that connection lasts.
// The driver writes the shared ring "RDS_DATA_BUFFER_0" and sets its named event, which
// Datacast reads in the radio's process. Tuning the chip (a tune or an AF jump) switches the
// driver to that station's programme; a frequency without a station plays silence.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BoardGpioSim.h"
#include "Wav1Sim.h"
#include "StationTable.h"
#include "display/DisplaySim.h"

namespace unit::tuner {
class Tda7705Sim;
}
namespace unit::sim {
class BtModuleHost;
class GpsReceiverSim;
class MicomBootSim;
struct MicomBootConfig;
}  // namespace unit::sim

namespace unit::dev {

class UnitDevices {
public:
    struct Device {
        std::string simulator;       // "zal1"
        std::u16string device_name;  // "ZAL1:"
    };
    // Where each station's RDS comes from, once the table is loaded.
    struct Programme {
        uint32_t freq_khz = 0;
        std::string source;  // "encoder", "log:<path>" or "none"
        uint16_t pi = 0;
    };

    UnitDevices();
    ~UnitDevices();

    // The band: a station table, and where recorded broadcasts are (empty: none). With
    // `recorded` (or the table's "programmes recorded") every FM station plays a recording.
    // False with *error set when the table is bad; the band is then unchanged.
    bool load_stations(const std::filesystem::path& table, bool recorded,
                       const std::filesystem::path& logs_dir, std::string* error);
    void set_stations(const StationTable& table, bool recorded,
                      const std::filesystem::path& logs_dir);

    // Registers every simulator and the RDS driver in this process; with `bind`, binds the
    // device names to "unit:<simulator>" in the device table and marks the driver key as
    // hosted here.
    void install(bool bind);
    // Appends every recorded event to this file as JSON lines; false when it cannot open it.
    bool open_log(const std::string& path);
    // A GPS receiver on "COM1:" sending the "$" lines of this NMEA log, looping, at the
    // line speed the program sets; what the program writes to it is logged. False with
    // *error set when the log cannot be read or has no "$" line.
    bool start_gps(const std::filesystem::path& nmea, std::string* error);
    // The micro-controller's boot loader on `port` ("COM3:"), a pseudo-terminal of this
    // process, so a flash update outlives a killed host. False when it cannot be made.
    bool start_bootloader(const std::u16string& port, const sim::MicomBootConfig& cfg);

    // One command line; the answer's lines. Sets *quit for "quit".
    //   list, gpio-log, gpio-clear, quit
    //   stations        the band and where each programme comes from
    //   tuner           the chip's frequency, the driver's frequency and groups written
    //   clock           the platform clock of unit-devices
    //   advance MS      manual clock only: moves it on (1 - 600000 ms) and answers once the
    //                   RDS driver has written every block due by then
    //   bt-log          the Bluetooth module's commands so far
    //   bt-incoming NUMBER, bt-answer, bt-hangup   the paired phone's calls
    //   bt-pair         the second phone asks to pair; bt-pair-timeout ends that
    //   bt-book FILE    the contacts of the phone connected (else the one connected last)
    //                   from a vCard file (at most 8 MiB); the answer names the phone
    //   bt-faults RATE SEED   a bad line to "COM2:": each byte lost, doubled or changed at
    //                   RATE (0 to 0.5), seeded; 0 a good line again
    //   gps             the receiver's state: lines sent, line speed, what the program wrote
    //   gps-rate log|line|fast|N   pace by the log's fix times and the line speed (as it
    //                   starts), by the line speed alone, send at once, or N bytes a second
    //   gps-loop on|off, gps-pause, gps-resume, gps-noise N (bytes before each line),
    //   gps-hangup      the receiver's line closes for good
    //   bootloader      the boot loader's flash (size, CRC-32) and the frames it took
    std::vector<std::string> command(const std::string& line, bool* quit);

    const std::vector<Device>& devices() const { return devices_; }
    const std::vector<Programme>& programmes() const { return programmes_; }
    BoardGpioSim& gpio() { return *gpio_; }
    unit::tuner::Tda7705Sim& chip() { return *chip_; }

private:
    void log(const std::string& line);
    std::string advance(const std::string& arg);
    void start_bluetooth();
    std::string bluetooth(const std::string& verb, const std::string& arg);
    std::string load_book(const std::string& path);
    std::string pair();
    std::string line_faults(const std::string& arg);
    std::string gps(const std::string& verb, const std::string& arg);

    std::shared_ptr<BoardGpioSim> gpio_;
    std::shared_ptr<Wav1Sim> wav1_ = std::make_shared<Wav1Sim>();  // "WAV1:", the audio driver
    // "DSS1:" and "IRD0:", the display-subsystem driver and the image rotator.
    std::shared_ptr<DssSim> dss_ = std::make_shared<DssSim>();
    std::shared_ptr<IrdSim> ird_ = std::make_shared<IrdSim>();
    std::shared_ptr<unit::tuner::Tda7705Sim> chip_;
    std::unique_ptr<unit::sim::BtModuleHost> bt_;
    std::unique_ptr<unit::sim::GpsReceiverSim> gps_;
    std::unique_ptr<unit::sim::MicomBootSim> boot_;
    std::vector<Device> devices_;
    std::vector<Programme> programmes_;
    std::mutex log_lock_;
    FILE* log_ = nullptr;
};

// Where the recorded broadcasts are for unit-devices: $HEADUNIT_RDS_LOGS, else the
// rds-spy-logs folder of $HEADUNIT_TESTDATA or of the project's ../shared/testdata; empty
// when absent.
std::filesystem::path default_logs_dir();
// The default station table: stations/default.stations beside the program, else in the
// source tree.
std::filesystem::path default_station_table();

}  // namespace unit::dev
