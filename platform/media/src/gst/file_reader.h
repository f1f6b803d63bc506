#pragma once
// The demultiplexer's reader: a random-access source over one host file. For tests it can
// be told, from outside the process and at any time, to fail with EIO past N bytes: while
// the file "media-read-fault" in the runtime folder holds N, reads beyond N fail.
#include <gst/gst.h>

#include <filesystem>
#include <functional>

#include "gst/gst_ref.h"

namespace ce::media::gst {

// A reader of `path`; `on_read_failure` runs on the streaming thread when a read fails.
GRef<GstElement> make_file_reader(const std::filesystem::path& path,
                                  std::function<void()> on_read_failure);

// The fault file's path (what a test writes into, from any process of the unit).
std::filesystem::path read_fault_file();

}  // namespace ce::media::gst
