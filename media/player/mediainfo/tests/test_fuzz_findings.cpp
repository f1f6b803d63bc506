// Inputs the fuzz targets found faults with, each named for its fault: every reader must
// take them without a crash, a hang or a read outside the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "albumart/AlbumArt.h"

using namespace mediainfo::testing;

TEST(FuzzFindings, EveryFindingParsesSafely) {
    std::filesystem::path dir = MEDIAINFO_FUZZ_FINDINGS;
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no findings recorded";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".hex") continue;
        std::string text;
        for (uint8_t c : ReadHostFile(e.path())) {
            if (std::isxdigit(c)) text += static_cast<char>(c);
        }
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        SCOPED_TRACE(e.path().filename().string());
        ParseBytes(bytes);
        mediainfo::MemorySource src(std::span<const uint8_t>(bytes.data(), bytes.size()));
        mediainfo::MediaFile file(src);
        mediainfo::ExtractAlbumArt(file);
    }
}
