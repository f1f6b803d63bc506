// The viewer's folder listing of 1k, 5k and 10k photos against `ls -f | sort -f` over the
// same folder; opening a 12-megapixel JPEG in the viewer's decoder manager (decoded reduced
// to 2560 x 1920) against `djpeg -scale 6/8` with ImageMagick's resample to the same size;
// and a thumbnail page (18 pictures of 12 megapixels, CreateImageFromFile and
// GetThumbnail 99 x 97) against `gdk-pixbuf-thumbnailer -s 99` on each. The files are made
// at start (the picture by ImageMagick) in a unit root of their own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_main.h"
#include "PhotoListing.h"
#include "TCPhotoManager.h"
#include "ce/imaging.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/text.h"

using ce::com::ComPtr;
namespace fs = std::filesystem;

namespace {

// The prepare step sets g_root and fills three folders with small files and one with large JPEGs;
// the viewer benchmarks then read them by CE path, and their command-line peers by host path under
// g_root. Each peer works on the same files as its viewer benchmark, and the report joins the two
// by name. The viewer code runs inside this process, while the peers' times include starting their
// processes.
fs::path g_root;
constexpr int kSizes[] = {1000, 5000, 10000};
constexpr int kPage = 18;

// Used for making the folders, for the CE paths and for the ls command, so the three agree.
std::string folder_name(int n) {
    return "photos" + std::to_string(n);
}

bool make_files() {
    // The fixed seed repeats the same draws on each run, which keeps the listings comparable.
    std::mt19937 random(7);
    for (int n : kSizes) {
        fs::path dir = g_root / "SDMMC Card" / folder_name(n);
        fs::create_directories(dir);
        // The index at the end of the name keeps names distinct when the random number repeats.
        // Every seventh file, from 0 on, is a .PNG: 143 of the 1000.
        for (int i = 0; i < n; ++i) {
            // Names in shuffled order and mixed case, as cameras and copies leave them.
            std::string name = (random() % 2 ? "IMG_" : "img_") +
                               std::to_string(random() % 1000000) + "_" + std::to_string(i) +
                               (i % 7 ? ".jpg" : ".PNG");
            std::ofstream(dir / name) << "x";
        }
    }
    fs::path page = g_root / "SDMMC Card" / "page";
    fs::create_directories(page);
    std::string first = (page / "p0.jpg").string();
    std::string command =
        "/usr/bin/convert-im6.q16 -size 4000x3000 -seed 3 plasma:fractal "
        "-quality 85 '" +
        first + "'";
    // The seed in the command fixes the picture too. A failure here ends the preparation, since
    // the JPEG benchmarks have nothing to open without it.
    if (std::system(command.c_str()) != 0) return false;
    // Pictures 1 to 17 are byte copies of p0.jpg, so the costly drawing is done once and each
    // picture costs the same to decode.
    for (int i = 1; i < kPage; ++i) fs::copy_file(first, page / ("p" + std::to_string(i) + ".jpg"));
    return true;
}

void BM_ViewerListing(benchmark::State& state) {
    // The argument given at registration picks the folder: 1000 gives \SDMMC Card\photos1000\,
    // with the closing backslash.
    std::u16string folder =
        u"\\SDMMC Card\\" + ce::from_utf8(folder_name(int(state.range(0)))) + u"\\";
    for (auto _ : state) benchmark::DoNotOptimize(leafshow::list_photo_folder(folder));
}

// The same with the folder orders the platform keeps from earlier listings forgotten.
void BM_ViewerListingFirst(benchmark::State& state) {
    std::u16string folder =
        u"\\SDMMC Card\\" + ce::from_utf8(folder_name(int(state.range(0)))) + u"\\";
    for (auto _ : state) {
        // Done in every iteration, as a listing may leave its order behind for the next one. The
        // forgetting itself is inside the measured time.
        ce::storage::forget_listed_folders();
        benchmark::DoNotOptimize(leafshow::list_photo_folder(folder));
    }
}

void BM_LsSort(benchmark::State& state) {
    // ls -f leaves the entries unsorted, so the ordering is done by sort alone, which folds case.
    std::string command = "ls -f '" +
                          (g_root / "SDMMC Card" / folder_name(int(state.range(0)))).string() +
                          "' | sort -f";
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        char buffer[4096];
        // The output is read to its end and dropped; otherwise sort could stall on a full pipe or
        // be cut short before it had written everything.
        while (std::fread(buffer, 1, sizeof buffer, p) > 0) {
        }
        pclose(p);
    }
}

void BM_ViewerOpenJpeg(benchmark::State& state) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // The inner braces destroy the manager before the shared renderer and COM are shut down.
        CTCPhotoManager manager;
        for (auto _ : state) {
            int frames = 0;
            // Opening and decoding must both succeed: Decode runs only after a successful
            // OpenImage, and any result other than 1 counts as a refusal.
            if (!manager.OpenImage(u"\\SDMMC Card\\page\\p0.jpg", 800, 480, 0, &frames, 0) ||
                manager.Decode(0, 0) != 1) {
                state.SkipWithError("the decoder manager refused the picture");
                break;
            }
            // Closed inside the loop, so the next iteration opens the file again and the closing
            // is part of the cost.
            manager.CloseAll();
        }
    }
    destroy_shared_renderer();
    CoUninitialize();
}

void BM_DjpegScaleResample(benchmark::State& state) {
    // 6/8 turns 4000 x 3000 into 3000 x 2250, and the resample brings that to 2560 x 1920. The
    // exclamation mark forces that exact size; the shape stays 4:3 in any case.
    const std::string command = "djpeg -scale 6/8 '" +
                                (g_root / "SDMMC Card" / "page" / "p0.jpg").string() +
                                "' | /usr/bin/convert-im6.q16 ppm:- -sample 2560x1920! ppm:- "
                                "> /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("djpeg or ImageMagick failed");
            break;
        }
}

void BM_ViewerThumbnailPage(benchmark::State& state) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IImagingFactory> f;
    CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                     f.put_void());
    for (auto _ : state) {
        // One iteration is a whole page of 18 pictures, so the time reported is per page and not
        // per picture.
        for (int i = 0; i < kPage; ++i) {
            std::u16string path =
                u"\\SDMMC Card\\page\\p" + ce::from_utf8(std::to_string(i)) + u".jpg";
            // Declared inside the loop, so each picture and its thumbnail are released before the
            // next is opened.
            ComPtr<IImage> image, thumb;
            if (FAILED(f->CreateImageFromFile(path.c_str(), image.put())) ||
                FAILED(image->GetThumbnail(99, 97, thumb.put()))) {
                state.SkipWithError("imaging API refused the picture");
                break;
            }
            benchmark::DoNotOptimize(thumb.get());
        }
    }
    // Released by hand because the pointer's own destructor would run only after CoUninitialize.
    f.reset();
    CoUninitialize();
}

void BM_PixbufThumbnailer(benchmark::State& state) {
    fs::path out = g_root / "thumb.png";
    for (auto _ : state) {
        // The tool is started once per picture, 18 times per iteration, and each run writes over
        // the same output file.
        for (int i = 0; i < kPage; ++i) {
            std::string command =
                "gdk-pixbuf-thumbnailer -s 99 '" +
                (g_root / "SDMMC Card" / "page" / ("p" + std::to_string(i) + ".jpg")).string() +
                "' '" + out.string() + "'";
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("gdk-pixbuf-thumbnailer failed");
                break;
            }
        }
    }
}

// These arguments must match kSizes, from which the report builds names such as
// BM_ViewerListing/1000.
BENCHMARK(BM_ViewerListing)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerListingFirst)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsSort)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerOpenJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DjpegScaleResample)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ViewerThumbnailPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PixbufThumbnailer)->Unit(benchmark::kMillisecond)->Iterations(3);

int report(bench::Run& run) {
    for (int n : kSizes) {
        const std::string size = std::to_string(n);
        // Nothing is printed unless the ratio is positive.
        if (double r = run.ratio("BM_ViewerListing/" + size, "BM_LsSort/" + size); r > 0)
            std::printf("listing %d photos: %.2f x ls -f | sort -f\n", n, r);
        if (double r = run.ratio("BM_ViewerListingFirst/" + size, "BM_LsSort/" + size); r > 0)
            std::printf("listing %d photos, first listing: %.2f x ls -f | sort -f\n", n, r);
    }
    // The names carry the iteration counts set at registration, so a change there must be made
    // here too.
    if (double r =
            run.ratio("BM_ViewerOpenJpeg/iterations:5", "BM_DjpegScaleResample/iterations:5");
        r > 0)
        std::printf("opening a 12 MP JPEG: %.2f x djpeg -scale 6/8 and a resample\n", r);
    if (double r =
            run.ratio("BM_ViewerThumbnailPage/iterations:3", "BM_PixbufThumbnailer/iterations:3");
        r > 0)
        std::printf(
            "a thumbnail page of %d 12-megapixel JPEGs: %.2f x gdk-pixbuf-thumbnailer -s 99\n",
            kPage, r);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run& run) {
        // Must come before make_files, which builds its paths from g_root.
        g_root = run.root();
        if (make_files()) return 0;
        std::fprintf(stderr, "bench_viewer: ImageMagick (convert-im6.q16) is needed\n");
        return 1;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
