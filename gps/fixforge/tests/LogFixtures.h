#pragma once
// Small logs made by the tests: binary logs of numbered records, and files on CE paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GpsLog.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

constexpr const char* kDir = "\\GpsLogs";

inline std::u16string CePath(const std::string& name) {
    CreateDirectoryW(ce::from_utf8(kDir).c_str(), nullptr);
    return ce::from_utf8(std::string(kDir) + "\\" + name);
}

inline void WriteCeFile(const std::u16string& path, const std::vector<BYTE>& bytes) {
    FILE* fp = ce_fopen(ce::to_utf8(path).c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
}

inline T_GPS_LOG_RECORD Record(int i) {
    T_GPS_LOG_RECORD r{};
    r.lLongitude = 45720000 + i;
    r.lLatitude = 13500000 + i;
    r.sHeading = static_cast<int16_t>(10 * i);
    r.sSpeed = static_cast<int16_t>(100 + i);
    r.bSatsUsed = 7;
    r.bFixType = 1;
    r.sPdop = 21;
    r.sHdop = 12;
    r.sVdop = 17;
    r.lTime = 120000000 + 1000 * i;
    r.lSideIndex = i;
    return r;
}

// A log of `count` records of `size` bytes each (bytes past the 32 of a record are 0xEE), and
// `tail` stray bytes after them.
inline std::vector<BYTE> MakeLog(int version, int size, int count, int tail = 0) {
    std::vector<BYTE> out(kGpsLogHeaderSize, 0);
    T_GPS_LOG_HEADER h{};
    h.sVersion = static_cast<int16_t>(version);
    h.lRecordSize = size;
    std::memcpy(out.data(), &h, sizeof h);
    for (int i = 0; i < count; ++i) {
        std::vector<BYTE> rec(static_cast<size_t>(size), 0xEE);
        T_GPS_LOG_RECORD r = Record(i);
        std::memcpy(rec.data(), &r, std::min<size_t>(sizeof r, rec.size()));
        out.insert(out.end(), rec.begin(), rec.end());
    }
    out.insert(out.end(), static_cast<size_t>(tail), 0x55);
    return out;
}

}  // namespace
