// A play request to the first audio byte and to the first frame on the screen, per
// container, against GStreamer's playbin with fake sinks playing the same file (made by
// ffmpeg at start). The player's side is what its play thread does for a request: the graph
// controller builds the graph for the file (CreateFilterForPlaying), runs it and places the
// picture. Its first audio byte is the moment the file backend has written it to its file,
// stamped on the device's thread as it writes; its first frame the first frame the window
// server in this process presents with the picture in it (a window paints the key colour
// over the whole screen). The peer's are the first buffers reaching its audio and video fake
// sinks (sync on, as a real sink is), stamped on their threads. Prints the ratios,
// warm against warm (the plays after each side's first of a file in this process) and cold
// against cold (one play of each side in a fresh process of its own, which loads the
// decoders' plugins as the player's first play after its start does).
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "bench_main.h"
#include "FilterControl.h"
#include "ce/audio_output.h"
#include "ce/gdi.h"
#include "ce/objbase.h"
#include "ce/registry_seed.h"
#include "ce/text.h"
#include "ce/ui_server.h"
#include "ce/winuser.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = std::chrono::seconds(15);  // a guard against a hang, not a measure
constexpr COLORREF kKey = RGB(0x10, 0, 0x10);      // the video renderer's key colour
constexpr uint32_t kKeyXrgb = 0x100010;

struct File {
    const char* name;
    const char* args;
    bool video;
};
// Five seconds of a test picture and a tone in each container the player lists.
const File kFiles[] = {
    {"a.mp3", "-c:a libmp3lame", false},
    {"a.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", true},
    {"a.avi", "-c:v mpeg4 -c:a libmp3lame", true},
};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

fs::path g_dir;
fs::path g_audio_out;

// The first presented frame with a picture in it (anything but the key colour and black)
// since the watch was armed; and whether the screen shows no picture now.
struct PictureWatch {
    std::atomic<bool> armed{false};
    std::atomic<bool> picture{false};
    std::atomic<int64_t> first_ns{0};
    void arm() {
        first_ns = 0;
        armed = true;
    }
    void on_present(const ce::ui::server::Screen& s) {
        bool shows = false;
        for (uint32_t p : s.pixels)
            if ((p & 0xFFFFFF) != kKeyXrgb && (p & 0xFFFFFF) != 0) {
                shows = true;
                break;
            }
        picture = shows;
        if (shows && armed.exchange(false)) first_ns = now_ns();
    }
};
PictureWatch g_picture;

// The first sound the file backend has written since the watch was armed. A thread of ours
// watching the file grow would add the time it waits for a core (on a busy host, up to a
// time slice) to the player's side alone.
struct SoundWatch {
    std::atomic<bool> armed{false};
    std::atomic<int64_t> first_ns{0};

    static void on_played();
    void start() { ce::audio::set_played_hook(&SoundWatch::on_played); }
    void arm() {
        first_ns = 0;
        armed = true;
    }
    void stop() { ce::audio::set_played_hook(nullptr); }
};
SoundWatch g_sound;

void SoundWatch::on_played() {
    if (g_sound.armed.exchange(false)) g_sound.first_ns = now_ns();
}

std::thread g_server;
HWND g_window = nullptr;

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

template <class Done>
bool wait_for(Done done) {
    for (auto until = Clock::now() + kLimit; !done();) {
        if (Clock::now() > until) return false;
        pump();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

LRESULT KeyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT all{};
        GetClientRect(h, &all);
        HBRUSH b = CreateSolidBrush(kKey);
        FillRect(dc, &all, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// The screen as the player leaves it for a movie: the window server here, a full-screen
// window painting the key colour.
bool make_screen() {
    int fd = ce::ui::server::claim_socket(nullptr);
    if (fd < 0) return false;
    ce::ui::server::Options o;
    o.present = [](const ce::ui::server::Screen& s, const RECT&) { g_picture.on_present(s); };
    g_server = std::thread([fd, o] { ce::ui::server::run(fd, o); });
    WNDCLASSW wc{};
    wc.lpfnWndProc = KeyProc;
    wc.lpszClassName = u"BenchKey";
    if (!RegisterClassW(&wc)) return false;
    g_window = CreateWindowExW(0, u"BenchKey", u"BENCH_KEY", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                               nullptr, nullptr, nullptr, nullptr);
    if (!g_window) return false;
    UpdateWindow(g_window);
    pump();
    return true;
}

// The unit's folders for this process under the bench's folder: `name` tells the processes
// apart (the cold plays run beside each other's files, each with its own window server).
void use_folders(const std::string& name) {
    const fs::path runtime = g_dir / ("runtime-" + name);
    fs::create_directories(runtime);
    g_audio_out = g_dir / ("sound-" + name + ".raw");
    ::setenv("HEADUNIT_ROOT", (g_dir / "root").c_str(), 1);
    ::setenv("HEADUNIT_RUNTIME", runtime.c_str(), 1);
    ::setenv("HEADUNIT_AUDIO", "file", 1);
    ::setenv("HEADUNIT_AUDIO_OUT", g_audio_out.c_str(), 1);
    ::setenv("HEADUNIT_LOG_DIR", runtime.c_str(), 1);  // the graph's log, not between the results
}

bool make_files(const fs::path& dir) {
    g_dir = dir;
    const fs::path root = g_dir / "root";
    fs::create_directories(root / "bench");
    use_folders("main");
    for (const File& f : kFiles) {
        std::string inputs =
            f.video ? "-f lavfi -i testsrc=size=320x240:rate=25:duration=5 " : std::string();
        inputs += "-f lavfi -i sine=frequency=440:duration=5 ";
        const std::string cmd = "ffmpeg -nostdin -y -loglevel error " + inputs + f.args + " '" +
                                (root / "bench" / f.name).string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "bench_clipdeck_play: cannot make %s\n", f.name);
            return false;
        }
    }
    return true;
}

// Mean times of one side for one file, by what was timed.
struct Means {
    double audio_ms = 0, frame_ms = 0;
    int runs = 0;
    void add(double audio, double frame) {
        audio_ms += audio;
        frame_ms += frame;
        ++runs;
    }
};
// Keyed "Clipdeck/a.mp4", "Playbin/a.mp4". The warm means leave out each side's first play
// of a file in this process, which the cold plays stand for; those are in g_cold.
std::map<std::string, Means> g_means, g_first, g_cold;

// One play's times from the request, in milliseconds (frame 0 for a file without video).
struct Play {
    double audio_ms = 0, frame_ms = 0;
};

Play times(int64_t t0, int64_t audio_ns, int64_t frame_ns) {
    return {static_cast<double>(audio_ns - t0) / 1e6,
            frame_ns ? static_cast<double>(frame_ns - t0) / 1e6 : 0};
}

void record(benchmark::State& state, const std::string& key, const Play& p) {
    Means& first = g_first[key];
    if (first.runs == 0)
        first.add(p.audio_ms, p.frame_ms);
    else
        g_means[key].add(p.audio_ms, p.frame_ms);
    state.SetIterationTime(std::max(p.audio_ms, p.frame_ms) / 1000);
}

void TearDownGraph() {
    cNewFilterCtrl.StopGraph();
    cNewFilterCtrl.DeleteFilters();
    cNewFilterCtrl.DestroyFilterGraph();
}

// One play request of the player's: false with `error` when it did not play.
bool PlayClipdeck(const File* f, Play* out, const char** error) {
    const std::u16string path = u"\\bench\\" + ce::from_utf8(f->name);
    if (!wait_for([] { return !g_picture.picture; })) {
        *error = "the last picture stays on the screen";
        return false;
    }
    g_sound.arm();
    g_picture.arm();
    const int64_t t0 = now_ns();
    bool built;
    if (f->video) {
        built = cNewFilterCtrl.CreateFilterForPlaying(path.c_str(), 0, 0, 800, 480, g_window) == 1;
    } else {
        built = cNewFilterCtrl.CreateFilterForPlaying(path.c_str(), g_window) != FALSE;
    }
    if (!built || FAILED(cNewFilterCtrl.RunGraph())) {
        TearDownGraph();
        *error = "the graph did not build or run";
        return false;
    }
    if (f->video) {
        cNewFilterCtrl.SelectAudioClock();
        cNewFilterCtrl.SetVideoRect(0, 0, 800, 480);
    }
    const bool done =
        wait_for([&] { return g_sound.first_ns != 0 && (!f->video || g_picture.first_ns != 0); });
    const int64_t audio = g_sound.first_ns, frame = f->video ? g_picture.first_ns.load() : 0;
    TearDownGraph();
    if (!done) {
        *error = g_sound.first_ns ? "no frame on the screen" : "no sound";
        return false;
    }
    *out = times(t0, audio, frame);
    return true;
}

struct Stamps {
    std::atomic<int64_t> audio{0}, video{0};
};

void on_handoff(GstElement*, GstBuffer*, GstPad*, gpointer data) {
    auto* stamp = static_cast<std::atomic<int64_t>*>(data);
    int64_t none = 0;
    stamp->compare_exchange_strong(none, now_ns());
}

GstElement* fake_sink(std::atomic<int64_t>* stamp) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), stamp);
    return sink;
}

// One play of playbin with fake sinks: false when it did not play.
bool PlayPlaybin(const File* f, Play* out, const char** error) {
    const std::string uri = "file://" + (g_dir / "root" / "bench" / f->name).string();
    Stamps stamps;
    const int64_t t0 = now_ns();
    GstElement* play = gst_element_factory_make("playbin", nullptr);
    g_object_set(play, "uri", uri.c_str(), "audio-sink", fake_sink(&stamps.audio), "video-sink",
                 fake_sink(&stamps.video), nullptr);
    gst_element_set_state(play, GST_STATE_PLAYING);
    const bool done =
        wait_for([&] { return stamps.audio != 0 && (!f->video || stamps.video != 0); });
    gst_element_set_state(play, GST_STATE_NULL);
    gst_object_unref(play);
    if (!done) {
        *error = "playbin did not play";
        return false;
    }
    *out = times(t0, stamps.audio, f->video ? stamps.video.load() : 0);
    return true;
}

using PlayFn = bool (*)(const File*, Play*, const char**);

void BM_Play(benchmark::State& state, const std::string& side, PlayFn fn, const File* f) {
    const std::string key = side + "/" + f->name;
    g_means[key] = g_first[key] = {};
    for (auto _ : state) {
        Play p;
        const char* error = "";
        if (!fn(f, &p, &error)) {
            state.SkipWithError(error);
            break;
        }
        record(state, key, p);
    }
    const Means& m = g_means[key];
    if (m.runs == 0) return;
    state.counters["warm_audio_ms"] = m.audio_ms / m.runs;
    if (f->video) state.counters["warm_frame_ms"] = m.frame_ms / m.runs;
}

// The cold plays: each side's first play of each file in a process of its own (this
// program again, with --cold), read back from its one line of output.
void measure_cold(const char* self) {
    for (const File& f : kFiles) {
        for (const char* side : {"Clipdeck", "Playbin"}) {
            const std::string cmd = std::string("'") + self + "' --cold " + side + " " + f.name;
            FILE* p = ::popen(cmd.c_str(), "r");
            if (!p) continue;
            double audio = 0, frame = 0;
            if (std::fscanf(p, "cold %lf %lf", &audio, &frame) == 2)
                g_cold[std::string(side) + "/" + f.name].add(audio, frame);
            else
                std::fprintf(stderr, "bench_clipdeck_play: no cold play of %s by %s\n", f.name,
                             side);
            ::pclose(p);
        }
    }
}

void print_line(const char* what, const File& f, const Means& ours, const Means& peer) {
    if (ours.runs == 0 || peer.runs == 0) return;
    const double oa = ours.audio_ms / ours.runs, pa = peer.audio_ms / peer.runs;
    std::printf("  %-6s %-5s audio %7.1f ms vs %7.1f ms  %5.2fx", f.name, what, oa, pa, oa / pa);
    if (f.video) {
        const double of = ours.frame_ms / ours.runs, pf = peer.frame_ms / peer.runs;
        std::printf("   frame %7.1f ms vs %7.1f ms  %5.2fx", of, pf, of / pf);
    }
    std::printf("\n");
}

void print_ratios() {
    std::printf(
        "\nplay request to first audio byte / first frame, ratio to playbin with fake sinks\n"
        "(warm: after each side's first play of the file here; cold: a fresh process):\n");
    for (const File& f : kFiles) {
        const std::string name = f.name;
        print_line("warm", f, g_means["Clipdeck/" + name], g_means["Playbin/" + name]);
        print_line("cold", f, g_cold["Clipdeck/" + name], g_cold["Playbin/" + name]);
    }
}

// The screen, the registry and GStreamer of a process that plays.
bool start_player_side() {
    if (auto r = ce::registry::load_seed(HU_REGISTRY_SEED); !r.ok) {
        std::fprintf(stderr, "bench_clipdeck_play: registry defaults: %s\n", r.error.c_str());
        return false;
    }
    gst_init(nullptr, nullptr);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!make_screen()) {
        std::fprintf(stderr, "bench_clipdeck_play: no window server\n");
        return false;
    }
    g_sound.start();
    return true;
}

void stop_player_side() {
    g_sound.stop();
    DestroyWindow(g_window);
    ce::ui::server::stop();
    g_server.join();
    CoUninitialize();
}

// --cold SIDE FILE: one play in this fresh process, "cold AUDIO_MS FRAME_MS" on stdout. The
// files are the parent's (HU_BENCH_PLAY_DIR).
int cold_play(const std::string& side, const std::string& name) {
    const char* dir = std::getenv("HU_BENCH_PLAY_DIR");
    const File* file = nullptr;
    for (const File& f : kFiles)
        if (name == f.name) file = &f;
    if (!dir || !file || (side != "Clipdeck" && side != "Playbin")) return 2;
    g_dir = dir;
    use_folders("cold-" + std::to_string(::getpid()));
    if (!start_player_side()) return 1;
    Play p;
    const char* error = "";
    const bool ok = (side == "Clipdeck" ? PlayClipdeck : PlayPlaybin)(file, &p, &error);
    if (ok)
        std::printf("cold %.3f %.3f\n", p.audio_ms, p.frame_ms);
    else
        std::fprintf(stderr, "bench_clipdeck_play: cold %s %s: %s\n", side.c_str(), name.c_str(),
                     error);
    stop_player_side();
    return ok ? 0 : 1;
}

int prepare(bench::Run& run) {
    if (!make_files(run.dir())) return 1;
    ::setenv("HU_BENCH_PLAY_DIR", g_dir.c_str(), 1);
    measure_cold(fs::read_symlink("/proc/self/exe").c_str());
    if (!start_player_side()) return 1;
    for (const File& f : kFiles) {
        for (auto [side, fn] : {std::pair<const char*, PlayFn>{"Clipdeck", PlayClipdeck},
                                std::pair<const char*, PlayFn>{"Playbin", PlayPlaybin}}) {
            benchmark::RegisterBenchmark((std::string(side) + "/" + f.name).c_str(), BM_Play,
                                         std::string(side), fn, &f)
                ->Iterations(11)  // the first is not warm
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--cold") return cold_play(argv[2], argv[3]);
    auto report = [](bench::Run&) {
        print_ratios();
        stop_player_side();
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
