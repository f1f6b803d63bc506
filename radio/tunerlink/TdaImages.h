#pragma once
// The TDA7705's data files: the boot code (records of a count byte n of 1..32, a 3-byte DSP
// address and n 32-bit words, then one end byte 0xFF) and the built-in EEPROM image
// (TDA_EEPROM_SIZE bytes). Both are checked whole before anything is sent.
#include <optional>
#include <span>
#include <vector>

#include "ce/types.h"

struct T_TDA_BOOT_RECORD {
    size_t offset;  // of the record's address bytes in the image
    DWORD count;    // 32-bit words
};

struct T_TDA_BOOT_IMAGE {
    std::vector<BYTE> bytes;
    std::vector<T_TDA_BOOT_RECORD> records;
};

// Splits a boot image into records; empty when a count is out of range, a record runs past
// the end or the end byte is missing.
std::optional<T_TDA_BOOT_IMAGE> ParseTdaBootImage(std::span<const BYTE> bytes);

// From the unit's files (TDA_BOOTCODE_PATH, TDA_EEPROM_IMAGE_PATH); logged when absent or
// damaged.
std::optional<T_TDA_BOOT_IMAGE> LoadTdaBootImage();
std::optional<std::vector<BYTE>> LoadTdaEepromImage();
