#pragma once
// The folders the media player's listing benchmarks list and search, made once per run:
// a flat folder of MP3 files, and a tree in which only the last file made is an MP3, so a
// depth-first search for the first playable file walks all of it.
#include <filesystem>

namespace bench_media {

// `files` empty files "track00000.mp3" ... in `dir` (made), in name order.
void make_flat_folder(const std::filesystem::path& dir, int files);

struct TreeShape {
    int top = 50;        // folders in `dir`
    int sub = 99;        // folders in each of those (50 + 50 x 99 = 5,000 folders)
    int per_folder = 8;  // files in every folder (5,000 x 8 = 40,000 files)
};
// The tree in `dir` (made), folders and files created in name order: "A00".."A49", each
// with "B00".."B98", each folder with "doc0.txt"..; the last file of the last folder made
// ("A49/B98") is "last.mp3" instead. Returns that file's path.
std::filesystem::path make_tree(const std::filesystem::path& dir, const TreeShape& shape = {});

}  // namespace bench_media
