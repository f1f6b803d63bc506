// A program that takes the ALSA backend as AudioAlsa.dll: libasound is not in the process
// until the program first tries ALSA, which then answers as when linked (here, on a machine
// without a sound card, declining for want of its PCM).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ce/audio_output.h"
#include "ce/testing.h"

namespace {

TEST(DeferredAlsa, LoadsWhenTheProgramFirstTriesAlsa) {
    EXPECT_FALSE(ce::testing::library_mapped("libasound")) << "there at the start";
    EXPECT_FALSE(ce::testing::library_mapped("libAudioAlsa.so")) << "there at the start";
    ::setenv("HEADUNIT_AUDIO", "alsa,null", 1);
    const std::string line = ce::audio::output_line();
    EXPECT_TRUE(ce::testing::library_mapped("libAudioAlsa.so")) << line;
    EXPECT_TRUE(line.rfind("audio: alsa", 0) == 0 ||
                line.find("alsa declined: cannot open ALSA PCM") != std::string::npos)
        << line;
}

}  // namespace
