/*
 * Looks up programme-type names and selectable codes in constant tables, one pair for RDS and one
 * for RBDS. The code itself is the index, so the order of the names matters: code 10 is "Pop M" in
 * one table and "Country" in the other. Results point into static data and need no freeing.
 */
#include "PtyNames.h"

namespace datacast {
namespace {

constexpr std::array<std::string_view, 32> kRdsNames = {
    " ",       "News",    "Affairs",  "Info",   "Sport",    "Educate",  "Drama",    "Culture",
    "Science", "Varied",  "Pop M",    "Rock M", "Easy M",   "Light M",  "Classics", "Other M",
    "Weather", "Finance", "Children", "Social", "Religion", "Phone In", "Travel",   "Leisure",
    "Jazz",    "Country", "Nation M", "Oldies", "Folk M",   "Document", "Test",     "Alarm !",
};

// Codes 24 to 28 have no name here and hold a blank, which is why kRbdsList goes from 23 straight
// to 29.
constexpr std::array<std::string_view, 32> kRbdsNames = {
    " ",        "News",     "Inform",   "Sports",   "Talk",     "Rock",     "Cls Rock", "Adlt Hit",
    "Soft Rck", "Top 40",   "Country",  "Oldies",   "Soft",     "Nostalga", "Jazz",     "Classicl",
    "R & B",    "Soft R&B", "Language", "Rel Musc", "Rel Talk", "Persnlty", "Public",   "College",
    " ",        " ",        " ",        " ",        " ",        "Weather",  "Test",     "ALERT !",
};

constexpr std::array<BYTE, 29> kRdsList = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                           11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29};
constexpr std::array<BYTE, 24> kRbdsList = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 29};

// Checked at compile time. A missing name at the end of a table would leave an empty view and fail
// here, so blanks are written as " ".
static_assert([] {
    for (auto s : kRdsNames)
        if (s.empty() || s.size() > 8) return false;
    for (auto s : kRbdsNames)
        if (s.empty() || s.size() > 8) return false;
    return true;
}());

}  // namespace

std::string_view PtyName(bool bRbds, unsigned nCode) {
    const auto& table = bRbds ? kRbdsNames : kRdsNames;
    return nCode < table.size() ? table[nCode] : table[0];
}

std::span<const BYTE> PtyList(bool bRbds) {
    if (bRbds) return kRbdsList;
    return kRdsList;
}

}  // namespace datacast
