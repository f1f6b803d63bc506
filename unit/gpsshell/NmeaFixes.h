#pragma once
// The GPS shell's fixes from a recorded NMEA log, as the shell makes them from its
// receiver: one record a fix time, from that time's $--GGA (position, altitude, quality,
// satellites used, HDOP) and $--RMC (status, date, position, course, speed). Any talker
// ("GP", "GN", ...); sentences with a wrong checksum or fields that do not read are skipped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/GpsShell.h"

namespace gpsshell {

std::vector<T_GPS_BASIC_INFO> fixes_from_nmea(const std::vector<std::string>& sentences);

// The fields of a sentence between "$" and "*" (the first the talker and type, "GPRMC"),
// when its checksum, if it has one, is right.
std::optional<std::vector<std::string_view>> sentence_fields(std::string_view sentence);

}  // namespace gpsshell
