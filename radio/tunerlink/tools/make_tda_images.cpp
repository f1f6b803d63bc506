// Writes the TDA7705's data files of the tuner library into a folder:
//   TDA7705_BOOT.BIN    the boot code: 99 records (count byte n, 3-byte DSP address, n 32-bit
//                       words), 1944 words in all, then the end byte 0xFF;
//   TDA7705_EEPROM.BIN  the built-in EEPROM image of 1194 bytes: header, FM and AM front-end
//                       blocks, FM and AM back-end tables, each with its checksum.
// The values are our own stand-ins for the chip maker's data: the words the tuner library
// knows by name are those it expects, the rest come from a fixed pseudo-random sequence.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t g_seed = 0x7705u;
uint32_t NextWord() {  // xorshift32: the same files on every build
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}

void Put24(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Put32(Bytes& b, uint32_t v) {
    Put24(b, v >> 8);
    b.push_back(uint8_t(v));
}

// Checksum of an image block: the byte sum less one.
uint8_t Checksum(const Bytes& b) {
    unsigned sum = 0;
    for (uint8_t x : b) sum += x;
    return uint8_t(sum - 1);
}

struct Record {
    uint32_t addr;
    uint32_t value;
};

// A back-end table: `head` records, fillers, then the five threshold records; the last
// filler's low byte is chosen so the table's checksum comes out as `want`.
Bytes BackEndTable(const std::vector<Record>& head, size_t count, const uint8_t thresholds[5],
                   uint8_t want) {
    static const uint32_t kThresholdAddrs[5] = {0x01B226, 0x01B227, 0x01B228, 0x01B289, 0x01B22A};
    std::vector<Record> recs = head;
    uint32_t addr = 0x01B1AD;
    while (recs.size() < count - 5) recs.push_back({addr++, NextWord()});
    for (int i = 0; i < 5; ++i)
        recs.push_back({kThresholdAddrs[i], uint32_t(thresholds[i]) << 24 | (NextWord() >> 8)});
    Bytes b;
    for (const Record& r : recs) {
        Put24(b, r.addr);
        Put32(b, r.value);
    }
    size_t balance = (count - 6) * 7 + 6;  // low byte of the last filler's value
    b[balance] = 0;
    b[balance] = uint8_t(want - Checksum(b));
    return b;
}

Bytes Eeprom() {
    const uint8_t header[23] = {0xCA, 0x03, 0xE6, 0x0C, 0x44, 0x0A, 0x00, 0x00,
                                0x1B, 0x09, 0x21, 0x00, 0x36, 0x09, 0x1E, 0x00,
                                0x51, 0x8C, 0x11, 0x04, 0x25, 0x13, 0xD1};
    const uint32_t fmFe[9] = {0x030200, 0x033020, 0xF83FD9, 0xB0E616, 0x167604,
                              0x8E1000, 0x180EFB, 0x08B205, 0x000000};
    const uint32_t amFe[9] = {0x26039E, 0x014217, 0xFC0008, 0xB70035, 0xB08E04,
                              0x8E1000, 0x383EFB, 0x08B203, 0x000000};
    const uint8_t fmThresholds[5] = {0xB8, 0x30, 0x06, 0x7F, 0x00};  // FS AC DE MP QU
    const uint8_t amThresholds[5] = {0xB2, 0x7F, 0x10, 0x7F, 0x00};

    Bytes img(header, header + 23);
    img.resize(27, 0);
    Bytes fe;
    for (uint32_t w : fmFe) Put24(fe, w);
    if (Checksum(fe) != header[10]) return {};
    img.insert(img.end(), fe.begin(), fe.end());
    fe.clear();
    for (uint32_t w : amFe) Put24(fe, w);
    if (Checksum(fe) != header[14]) return {};
    img.insert(img.end(), fe.begin(), fe.end());
    Bytes fm =
        BackEndTable({{0x01B3C7, 0x6429E25C}, {0x01B1AB, 0x80000000}, {0x01B1AC, 0xB999999A}},
                     header[17], fmThresholds, header[18]);
    img.insert(img.end(), fm.begin(), fm.end());
    Bytes am = BackEndTable({}, header[21], amThresholds, header[22]);
    img.insert(img.end(), am.begin(), am.end());
    if (img.size() != 1194 || img.size() != size_t(header[19] << 8 | header[20]) + am.size())
        return {};
    return img;
}

Bytes Boot() {
    // 56 records of 32 words and 43 shorter ones (4 of 25, 13 of 2, 26 of 1): 1944 words.
    std::vector<uint32_t> shorts(4, 25);
    shorts.insert(shorts.end(), 13, 2);
    shorts.insert(shorts.end(), 26, 1);
    std::vector<uint32_t> counts;
    size_t nFull = 0, nShort = 0;
    for (int k = 0; k < 99; ++k) {
        bool full = (k % 7 < 4 && nFull < 56) || nShort == shorts.size();
        counts.push_back(full ? 32 : shorts[nShort]);
        full ? ++nFull : ++nShort;
    }
    Bytes b;
    uint32_t addr = 0;
    for (uint32_t n : counts) {
        b.push_back(uint8_t(n));
        Put24(b, addr);
        for (uint32_t i = 0; i < n; ++i) Put32(b, NextWord());
        addr += n;
    }
    b.push_back(0xFF);
    return b;
}

bool Write(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: make_tda_images FOLDER\n"
        "Writes the tuner's EEPROM and boot images (TDA7705_EEPROM.BIN, TDA7705_BOOT.BIN) into\n"
        "FOLDER; the build runs it.\n";
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        if (argc == 2) std::fprintf(stderr, "make_tda_images: unknown option %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    Bytes eeprom = Eeprom();
    Bytes boot = Boot();
    if (eeprom.empty() || boot.size() != 8172 + 1) {
        std::fprintf(stderr, "make_tda_images: image layout check failed\n");
        return 1;
    }
    std::string dir = argv[1];
    if (!Write(dir + "/TDA7705_EEPROM.BIN", eeprom) || !Write(dir + "/TDA7705_BOOT.BIN", boot)) {
        std::fprintf(stderr, "make_tda_images: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
