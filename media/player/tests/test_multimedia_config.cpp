// Multimedia.cfg: its byte layout, loading (short files, modes), saving and the start-up
// patch of the media source.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MultimediaConfig.h"
#include "PlayerMath.h"
#include "ce/state_file.h"
#include "ce/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the machine's own order: 95 becomes 5F 00 00 00. The block
// must already be long enough, since indexing does not grow it.
void Put32(Bytes& b, size_t off, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}
// Two bytes for each character, low byte first. No terminator is written; the zeros already in the
// block end the path.
void PutPath(Bytes& b, size_t off, std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        b[off + 2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
        b[off + 2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
    }
}

// A missing file comes back as an empty block, so a comparison with expected bytes fails instead
// of crashing.
Bytes ReadCfg() {
    auto b = ce::storage::load_file(MULTIMEDIA_CFG_PATH, 1 << 20);
    return b ? *b : Bytes{};
}
// The folder is made first because the save needs it to exist.
void WriteCfg(const Bytes& b) {
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    ASSERT_TRUE(ce::storage::save_file_atomic(MULTIMEDIA_CFG_PATH, b));
}
bool CfgExists() {
    return GetFileAttributesW(MULTIMEDIA_CFG_PATH) != INVALID_FILE_ATTRIBUTES;
}

// A block written by hand, field by field.
Bytes HandBlock() {
    // The size adds up as 12 bytes for three numbers, four resume records of 528, six storage
    // bytes and two reserved ones: 12 + 2112 + 6 + 2 = 2132. A record is a position, an index and
    // 260 characters of two bytes, 8 + 520.
    Bytes b(2132, 0);
    Put32(b, 0, 1);
    Put32(b, 4, 0);
    Put32(b, 8, 1);
    // 1596 is 12 + 3 * 528, the fourth record, which is the USB movie. The card music record is
    // the first, at 12.
    Put32(b, 1596 + 0, 95);
    Put32(b, 1596 + 4, 3);
    PutPath(b, 1596 + 8, u"\\MUL_USB3\\Films\\a.avi");
    Put32(b, 12 + 0, 7);
    Put32(b, 12 + 4, 0);
    PutPath(b, 12 + 8, u"\\SDMMC Card\\m.mp3");
    b[2124] = 1;
    b[2127] = 3;
    b[2130] = 0xAB;  // reserved
    b[2131] = 0xCD;
    return b;
}

// The expected block is written from plain offsets and not from the struct, so a field that moves
// in the struct cannot move the expectation with it.
TEST(MultimediaConfig, SavedBytesMatchTheLayoutByteForByte) {
    T_MULTIMEDIA_CONFIG cfg{};
    // Zeroing matters here: the paths are copied without a terminator, and the bytes after them
    // are compared too.
    cfg.dwRepeat = 1;
    cfg.dwSource = 1;
    cfg.resume[RESUME_USB_MOVIE].dwPosition = 95;
    cfg.resume[RESUME_USB_MOVIE].nIndex = 3;
    std::u16string_view p = u"\\MUL_USB3\\Films\\a.avi";
    std::copy(p.begin(), p.end(), cfg.resume[RESUME_USB_MOVIE].szPath);
    cfg.resume[RESUME_CARD_MUSIC].dwPosition = 7;
    std::u16string_view q = u"\\SDMMC Card\\m.mp3";
    std::copy(q.begin(), q.end(), cfg.resume[RESUME_CARD_MUSIC].szPath);
    cfg.byStorage[0] = 1;
    cfg.byStorage[3] = 3;
    cfg.byReserved[0] = 0xAB;
    cfg.byReserved[1] = 0xCD;
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    ASSERT_TRUE(SaveMultimediaConfig(cfg));
    EXPECT_EQ(ReadCfg(), HandBlock());
}

TEST(MultimediaConfig, LoadKeepsReservedBytesAndEndsEveryPath) {
    Bytes b = HandBlock();
    // 540 is the second record, the card movie. All 520 bytes of its path are filled, so loading
    // has to put the terminator into the last place, which leaves 259 characters.
    for (size_t i = 540 + 8; i < 540 + 528; ++i) b[i] = 'x';  // a path with no terminator
    WriteCfg(b);
    T_MULTIMEDIA_CONFIG cfg;
    ASSERT_TRUE(LoadMultimediaConfig(&cfg));
    EXPECT_EQ(cfg.byReserved[0], 0xAB);
    EXPECT_EQ(cfg.byReserved[1], 0xCD);
    EXPECT_EQ(cfg.resume[RESUME_CARD_MOVIE].szPath[259], 0);
    EXPECT_EQ(std::u16string(cfg.resume[RESUME_CARD_MOVIE].szPath).size(), 259u);
    ASSERT_TRUE(SaveMultimediaConfig(cfg));
    Bytes back = ReadCfg();
    ASSERT_EQ(back.size(), 2132u);
    EXPECT_EQ(back[2130], 0xAB);
    EXPECT_EQ(back[2131], 0xCD);
}

TEST(MultimediaConfig, ShortAndMissingFilesReadAsZero) {
    T_MULTIMEDIA_CONFIG cfg;
    // A failed load still fills the struct with zeros, and it does not create the file.
    EXPECT_FALSE(LoadMultimediaConfig(&cfg));
    EXPECT_EQ(cfg.dwSource, 0u);
    EXPECT_FALSE(CfgExists());

    // 100 bytes end inside the first record. Offset 20 is 12 + 8, the first character of its path,
    // so what is present must be read and all that follows must be zero.
    Bytes b(100, 0);
    Put32(b, 0, 1);
    Put32(b, 4, 1);
    Put32(b, 8, 1);
    b[20] = 0x55;  // inside resume[0]'s path
    WriteCfg(b);
    ASSERT_TRUE(LoadMultimediaConfig(&cfg));
    EXPECT_EQ(cfg.dwRepeat, 1u);
    EXPECT_EQ(cfg.dwRandom, 1u);
    EXPECT_EQ(cfg.dwSource, 1u);
    EXPECT_EQ(cfg.resume[0].szPath[0], 0x55);
    EXPECT_EQ(cfg.resume[1].dwPosition, 0u);
    EXPECT_EQ(cfg.byStorage[5], 0);
}

// A mode is on only when its stored number is exactly 1. The source is passed through without such
// a check.
TEST(MultimediaConfig, LoadedModes) {
    struct Case {
        DWORD random, repeat, source;
        DWORD wantRandom, wantRepeat, wantSource;
    } cases[] = {
        {1, 1, 0, 1, 0, 0},                                          // random wins over repeat-one
        {1, 0, 1, 1, 0, 1}, {0, 1, 0, 0, 1, 0}, {0, 0, 2, 0, 0, 2},  // an odd source is kept
        {7, 9, 1, 0, 0, 1},  // other values leave the modes off
    };
    for (const Case& c : cases) {
        T_MULTIMEDIA_CONFIG cfg{};
        cfg.dwRandom = c.random;
        cfg.dwRepeat = c.repeat;
        cfg.dwSource = c.source;
        T_PLAY_MODES m = PlayModesFromConfig(cfg);
        EXPECT_EQ(m.random, c.wantRandom) << c.random << c.repeat;
        EXPECT_EQ(m.repeat, c.wantRepeat) << c.random << c.repeat;
        EXPECT_EQ(m.source, c.wantSource);
    }
}

// Each toggle returns the new state and switches the other mode off when it turns its own on. A
// value that is neither 0 nor 1 gives -1 and stays as it was.
TEST(MultimediaConfig, RandomAndRepeatOneExcludeEachOther) {
    T_PLAY_MODES m;
    EXPECT_EQ(ToggleRepeatMode(m), 1);
    EXPECT_EQ(ToggleRandomMode(m), 1);
    EXPECT_EQ(m.repeat, 0u);
    EXPECT_EQ(ToggleRepeatMode(m), 1);
    EXPECT_EQ(m.random, 0u);
    m.random = 4;
    EXPECT_EQ(ToggleRandomMode(m), -1);
    EXPECT_EQ(m.random, 4u);
}

// The switch is found anywhere in the line, even inside "--/Vid", and its case matters. /A wins
// over /V even when it comes later.
TEST(MultimediaConfig, StartModeFromTheCommandLine) {
    struct Case {
        LPCWSTR line;
        START_MODE mode;
    } cases[] = {
        {u"/A", START_MODE_MUSIC},   {u"/V", START_MODE_VIDEO}, {u"x /V /A", START_MODE_MUSIC},
        {u"/a /v", START_MODE_NONE}, {u"", START_MODE_NONE},    {u"--/Vid", START_MODE_VIDEO},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseStartMode(c.line), c.mode);
    EXPECT_EQ(ParseStartMode(nullptr), START_MODE_NONE);
}

// Tries each file state with each mode. A file one byte short is refused, a longer one is patched
// with its tail kept, and a missing one is not created.
TEST(MultimediaConfig, StartModePatchesOnlyTheSourceOfAWholeFile) {
    enum FileState { MISSING, SHORT, WHOLE, LONGER };
    for (FileState state : {MISSING, SHORT, WHOLE, LONGER}) {
        for (START_MODE mode : {START_MODE_MUSIC, START_MODE_VIDEO, START_MODE_NONE}) {
            DeleteFileW(MULTIMEDIA_CFG_PATH);
            Bytes before;
            if (state != MISSING) {
                before = HandBlock();
                // The 7 is neither of the values that the patch writes, so a write shows for music
                // as well as for video.
                Put32(before, 8, 7);
                if (state == SHORT) before.resize(2131);
                if (state == LONGER) before.insert(before.end(), {1, 2, 3});
                WriteCfg(before);
            }
            const BOOL wrote = ApplyStartMode(mode);
            const bool expectWrite = (state == WHOLE || state == LONGER) && mode != START_MODE_NONE;
            EXPECT_EQ(wrote != FALSE, expectWrite) << state << " " << mode;
            if (state == MISSING) {
                EXPECT_FALSE(CfgExists());
                continue;
            }
            Bytes after = ReadCfg();
            Bytes want = before;
            // Only the four bytes at offset 8 may differ from the file as it was.
            if (expectWrite) Put32(want, 8, mode == START_MODE_VIDEO ? 1 : 0);
            EXPECT_EQ(after, want) << state << " " << mode;
        }
    }
}

}  // namespace
