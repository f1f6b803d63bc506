#pragma once
// What the viewer's tests share: pumping this thread's messages until something holds,
// pictures made by ImageMagick in the test's root, and a part of a screenshot.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "ce/gdi_image.h"
#include "ce/pump.h"
#include "ce/runtime.h"
#include "ce/winuser.h"

namespace viewertest {

inline void Drain() {
    ce::testing::drain();
}

// Pumps until `done` holds; the limit is a guard against a hang, not a measure.
inline bool PumpUntil(const std::function<bool()>& done, int seconds = 15) {
    return ce::testing::pump_until(done, std::chrono::seconds(seconds));
}

// Pumps for `ms` milliseconds.
inline void PumpFor(int ms) {
    ce::testing::pump_for(std::chrono::milliseconds(ms));
}

enum class Maker { Magick, Cjpeg };

// A picture in the root folder made by ImageMagick (`args`, then `format` and the file), or
// by ImageMagick piped into cjpeg.
inline bool MakePicture(const std::string& args, const std::string& name,
                        const std::string& format = "", Maker maker = Maker::Magick) {
    const std::string path = (ce::runtime::root_dir() / name).string();
    std::string command = "/usr/bin/convert-im6.q16 " + args;
    if (maker == Maker::Cjpeg)
        command += " ppm:- | cjpeg -quality 85 > '" + path + "'";
    else
        command += " '" + format + path + "'";
    return std::system(command.c_str()) == 0;
}

inline ce::gdi::Image Crop(const ce::gdi::Image& from, RECT r) {
    ce::gdi::Image out;
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) out.pixels.push_back(from.at(x, y));
    return out;
}

}  // namespace viewertest
