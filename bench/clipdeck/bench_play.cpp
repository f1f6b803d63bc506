// A play request to the first audio byte and to the first frame on the screen, per
// container, against GStreamer's playbin with fake sinks playing the same file (made by
// ffmpeg at start). The player's side is what its play thread does for a request: the graph
// controller builds the graph for the file (CreateFilterForPlaying), runs it and places the
// picture. Its first audio byte is the moment the file backend's output grows; its first
// frame the first frame the window server in this process presents with the picture in it
// (a window paints the key colour over the whole screen). The peer's are the first buffers
// reaching its audio and video fake sinks (sync on, as a real sink is). Prints the ratios.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "FilterControl.h"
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

// The first growth of the file backend's output since the watch was armed, seen by a thread
// that looks at its size every 50 microseconds.
struct SoundWatch {
    std::atomic<bool> armed{false};
    std::atomic<bool> quit{false};
    std::atomic<int64_t> first_ns{0};
    std::atomic<off_t> base{0};
    std::thread thread;

    static off_t size() {
        struct stat st {};
        return ::stat(g_audio_out.c_str(), &st) == 0 ? st.st_size : 0;
    }
    void start() {
        thread = std::thread([this] {
            while (!quit) {
                if (armed && size() > base) {
                    first_ns = now_ns();
                    armed = false;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    void arm() {
        base = size();
        first_ns = 0;
        armed = true;
    }
    void stop() {
        quit = true;
        if (thread.joinable()) thread.join();
    }
};
SoundWatch g_sound;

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

bool make_files() {
    std::string tmpl = (fs::temp_directory_path() / "hu-bench-clipdeck-play-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return false;
    g_dir = tmpl;
    const fs::path root = g_dir / "root";
    fs::create_directories(root / "bench");
    fs::create_directories(g_dir / "runtime");
    g_audio_out = g_dir / "sound.raw";
    ::setenv("HEADUNIT_ROOT", root.c_str(), 1);
    ::setenv("HEADUNIT_RUNTIME", (g_dir / "runtime").c_str(), 1);
    ::setenv("HEADUNIT_AUDIO", "file", 1);
    ::setenv("HEADUNIT_AUDIO_OUT", g_audio_out.c_str(), 1);
    ::setenv("HEADUNIT_LOG_DIR", g_dir.c_str(), 1);  // the graph's log, not between the results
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
};
std::map<std::string, Means> g_means;  // "Clipdeck/a.mp4", "Playbin/a.mp4"

void record(benchmark::State& state, const std::string& key, int64_t t0, int64_t audio_ns,
            int64_t frame_ns) {
    Means& m = g_means[key];
    const double audio = static_cast<double>(audio_ns - t0) / 1e6;
    const double frame = frame_ns ? static_cast<double>(frame_ns - t0) / 1e6 : 0;
    m.audio_ms += audio;
    m.frame_ms += frame;
    ++m.runs;
    state.SetIterationTime(std::max(audio, frame) / 1000);
}

void counters(benchmark::State& state, const std::string& key, bool video) {
    const Means& m = g_means[key];
    if (m.runs == 0) return;
    state.counters["audio_ms"] = m.audio_ms / m.runs;
    if (video) state.counters["frame_ms"] = m.frame_ms / m.runs;
}

void TearDownGraph() {
    cNewFilterCtrl.StopGraph();
    cNewFilterCtrl.DeleteFilters();
    cNewFilterCtrl.DestroyFilterGraph();
}

void BM_Clipdeck(benchmark::State& state, const File* f) {
    const std::u16string path = u"\\bench\\" + ce::from_utf8(f->name);
    const std::string key = std::string("Clipdeck/") + f->name;
    g_means[key] = {};
    for (auto _ : state) {
        if (!wait_for([] { return !g_picture.picture; })) {
            state.SkipWithError("the last picture stays on the screen");
            break;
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
            state.SkipWithError("the graph did not build or run");
            break;
        }
        if (f->video) {
            cNewFilterCtrl.SelectAudioClock();
            cNewFilterCtrl.SetVideoRect(0, 0, 800, 480);
        }
        const bool done = wait_for([&] {
            return g_sound.first_ns != 0 && (!f->video || g_picture.first_ns != 0);
        });
        const int64_t audio = g_sound.first_ns, frame = f->video ? g_picture.first_ns.load() : 0;
        TearDownGraph();
        if (!done) {
            state.SkipWithError(g_sound.first_ns ? "no frame on the screen" : "no sound");
            break;
        }
        record(state, key, t0, audio, frame);
    }
    counters(state, key, f->video);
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

void BM_Playbin(benchmark::State& state, const File* f) {
    const std::string uri = "file://" + (g_dir / "root" / "bench" / f->name).string();
    const std::string key = std::string("Playbin/") + f->name;
    g_means[key] = {};
    for (auto _ : state) {
        Stamps stamps;
        const int64_t t0 = now_ns();
        GstElement* play = gst_element_factory_make("playbin", nullptr);
        g_object_set(play, "uri", uri.c_str(), "audio-sink", fake_sink(&stamps.audio),
                     "video-sink", fake_sink(&stamps.video), nullptr);
        gst_element_set_state(play, GST_STATE_PLAYING);
        const bool done =
            wait_for([&] { return stamps.audio != 0 && (!f->video || stamps.video != 0); });
        gst_element_set_state(play, GST_STATE_NULL);
        gst_object_unref(play);
        if (!done) {
            state.SkipWithError("playbin did not play");
            break;
        }
        record(state, key, t0, stamps.audio, f->video ? stamps.video.load() : 0);
    }
    counters(state, key, f->video);
}

void print_ratios() {
    std::printf("\nplay request to first audio byte / first frame, ratio to playbin with fake sinks:\n");
    for (const File& f : kFiles) {
        const Means& ours = g_means[std::string("Clipdeck/") + f.name];
        const Means& peer = g_means[std::string("Playbin/") + f.name];
        if (ours.runs == 0 || peer.runs == 0) continue;
        const double oa = ours.audio_ms / ours.runs, pa = peer.audio_ms / peer.runs;
        std::printf("  %-6s audio %7.1f ms vs %7.1f ms  %5.2fx", f.name, oa, pa, oa / pa);
        if (f.video) {
            const double of = ours.frame_ms / ours.runs, pf = peer.frame_ms / peer.runs;
            std::printf("   frame %7.1f ms vs %7.1f ms  %5.2fx", of, pf, of / pf);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!make_files()) return 1;
    if (auto r = ce::registry::load_seed(HU_REGISTRY_SEED); !r.ok) {
        std::fprintf(stderr, "bench_clipdeck_play: registry defaults: %s\n", r.error.c_str());
        return 1;
    }
    gst_init(nullptr, nullptr);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!make_screen()) {
        std::fprintf(stderr, "bench_clipdeck_play: no window server\n");
        return 1;
    }
    g_sound.start();
    for (const File& f : kFiles) {
        benchmark::RegisterBenchmark((std::string("Clipdeck/") + f.name).c_str(), BM_Clipdeck, &f)
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Playbin/") + f.name).c_str(), BM_Playbin, &f)
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    g_sound.stop();
    DestroyWindow(g_window);
    ce::ui::server::stop();
    g_server.join();
    CoUninitialize();
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
