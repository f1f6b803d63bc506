#pragma once
// The GPS shell's fixes from a recorded NMEA log, as the shell makes them from its
// receiver: one record a fix time, from that time's $--GGA (position, altitude, quality,
// satellites used, HDOP) and $--RMC (status, date, position, course, speed). Any talker
// ("GP", "GN", ...); sentences with a wrong checksum or fields that do not read are skipped.
#include <string>
#include <vector>

#include "system/GpsShell.h"

namespace gpsshell {

std::vector<T_GPS_BASIC_INFO> fixes_from_nmea(const std::vector<std::string>& sentences);

}  // namespace gpsshell
