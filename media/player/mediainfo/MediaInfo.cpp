#include "MediaInfo.h"

#include <algorithm>
#include <cstring>

#include "MediaFile.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/text.h"

void InitMediaInfo(T_MEDIA_INFO& info) {
    std::memset(&info, 0, sizeof(info));
    info.hrErrorCode = S_FALSE;
    info.tagInfo.GenreIndex = -1;
}

CMediaInfo::CMediaInfo() {
    InitMediaInfo(m_info);
}

CMediaInfo::~CMediaInfo() = default;

HRESULT CMediaInfo::Open(LPCWSTR path) {
    m_hFile.reset();
    auto source = mediainfo::OpenCeFile(path);
    if (!source) {
        auto err = static_cast<HRESULT>(GetLastError());
        return err > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(err) & 0xFFFF))
                       : err;
    }
    mediainfo::MediaFile file(*source);
    Parse(file);
    return S_OK;
}

int CMediaInfo::Parse(mediainfo::MediaFile& file) {
    // The order decides which reader takes a file that matches several signatures: the
    // MPEG audio reader, which takes a bare frame sync, comes after every fixed signature
    // but FLAC, APE and FLV.
    using Reader = int (CMediaInfo::*)(mediainfo::MediaFile&);
    static constexpr Reader kChain[] = {
        &CMediaInfo::ReadImage, &CMediaInfo::ReadRiff, &CMediaInfo::ReadMp4,
        &CMediaInfo::ReadAsf,   &CMediaInfo::ReadOgg,  &CMediaInfo::ReadMpegPs,
        &CMediaInfo::ReadMp3,   &CMediaInfo::ReadFlac, &CMediaInfo::ReadApe,
        &CMediaInfo::ReadFlv,
    };
    for (Reader r : kChain) {
        if (int result = (this->*r)(file)) return result;
    }
    return 0;
}

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "ReaderUtil.h"

namespace mediainfo {
namespace {
std::atomic<bool> g_debugOutput{true};
}
void SetDebugOutput(bool on) {
    g_debugOutput = on;
}
void DebugPrint(const char* format, ...) {
    if (!g_debugOutput) return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    // The program's debug output: its log in a unit, stderr for a tool run alone.
    OutputDebugStringW(ce::from_utf8(line).c_str());
}
}  // namespace mediainfo
