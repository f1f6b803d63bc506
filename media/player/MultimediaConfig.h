#pragma once
// The player's saved state, "\NAND FLASH\Multimedia.cfg": a 2132-byte little-endian image
// of the playback screen's block (modes, media source, four resume points, the frame's
// storage states). Reading takes at most the block's size; writing is atomic, so a cut
// while saving leaves the old file or the new one.
#include <array>
#include <cstdint>
#include <span>

#include "ce/types.h"

inline constexpr const WCHAR* MULTIMEDIA_CFG_PATH = u"\\NAND FLASH\\Multimedia.cfg";

struct T_RESUME_POINT {
    DWORD dwPosition;   // whole seconds
    int32_t nIndex;     // play-list index when recorded
    WCHAR szPath[260];  // full path, NUL-terminated
};
static_assert(sizeof(T_RESUME_POINT) == 528);

// Resume records by media source and storage kind.
enum : int {
    RESUME_CARD_MUSIC = 0,
    RESUME_CARD_MOVIE = 1,
    RESUME_USB_MUSIC = 2,
    RESUME_USB_MOVIE = 3,
};

struct T_MULTIMEDIA_CONFIG {
    DWORD dwRepeat;  // 0 repeat all, 1 repeat one
    DWORD dwRandom;  // 0 off, 1 on
    DWORD dwSource;  // 0 music, 1 movie
    T_RESUME_POINT resume[4];
    BYTE byStorage[6];  // the frame's storage states by storage id
    BYTE byReserved[2];
};
static_assert(sizeof(T_MULTIMEDIA_CONFIG) == 2132);
static_assert(offsetof(T_MULTIMEDIA_CONFIG, resume) == 12);
static_assert(offsetof(T_MULTIMEDIA_CONFIG, byStorage) == 2124);

inline constexpr size_t MULTIMEDIA_CFG_SIZE = sizeof(T_MULTIMEDIA_CONFIG);
inline constexpr size_t MULTIMEDIA_CFG_SOURCE_OFFSET = 8;

// The block from the bytes of a file: a shorter file leaves the rest zero, bytes past the
// block are not read. Every resume path ends in a NUL at its last place whatever the file
// held.
T_MULTIMEDIA_CONFIG ParseMultimediaConfig(std::span<const uint8_t> bytes);

// Reads the file into *pCfg (zeroed first). FALSE, with *pCfg zero, when it cannot be
// opened.
BOOL LoadMultimediaConfig(T_MULTIMEDIA_CONFIG* pCfg, LPCWSTR path = MULTIMEDIA_CFG_PATH);

// Writes the whole block atomically. FALSE when it could not be written (the old file stays).
BOOL SaveMultimediaConfig(const T_MULTIMEDIA_CONFIG& cfg, LPCWSTR path = MULTIMEDIA_CFG_PATH);

// The start mode of a command line: "/A" (music) wins over "/V" (movie); both
// case-sensitive and anywhere in the line.
enum START_MODE : int { START_MODE_NONE = -1, START_MODE_MUSIC = 0, START_MODE_VIDEO = 1 };
START_MODE ParseStartMode(LPCWSTR cmdLine);

// Puts the start mode into the media source of the existing file (bytes 8-11), keeping
// every other byte, the file's length included. Nothing happens when the file is missing,
// cannot be read whole or is shorter than the block; the file is never created. TRUE when
// written.
BOOL ApplyStartMode(START_MODE mode, LPCWSTR path = MULTIMEDIA_CFG_PATH);
