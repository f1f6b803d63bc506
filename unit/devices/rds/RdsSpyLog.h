#pragma once
// Reader of recorded RDS logs in the RDS Spy text format: one group a line as four 4-digit
// hex blocks ("83BE 0549 55A1 4D4F"), "----" for a block that was lost, an optional
// "@2019/05/05 10:13:54.51" time stamp; header lines in <...> and comment lines after %.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RdsGroup.h"

namespace unit::rds {

struct SpyLog {
    std::vector<Group> groups;
    size_t skipped_lines = 0;  // lines that were neither a group nor a header
};

// A group from one line, or nothing for a header, comment, blank or malformed line.
std::optional<Group> parse_spy_line(std::string_view line);
SpyLog read_spy_log(std::istream& in);
std::optional<SpyLog> read_spy_log(const std::filesystem::path& path);

// Where the recorded logs are: $HEADUNIT_RDS_LOGS, else testdata/rds-spy-logs beside the
// project; empty when absent.
std::filesystem::path recorded_logs_dir(const std::filesystem::path& testdata_dir);

}  // namespace unit::rds
