#!/usr/bin/env bash
# Feeds every recorded NMEA log through the player's text reader and prints, one line a log,
# how far its fixes, positions (against cs2cs) and skies agree with the reference reports;
# logs with nothing for the "GP" talker are named as such.
#
# usage: scripts/gps-agreement.sh [BUILD_DIR]
#   BUILD_DIR  where test_gps_fixforge was built (default build/). The logs are
#              $HEADUNIT_TESTDATA/nmea, else ../shared/testdata/nmea beside the project.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$HERE/build}"
TEST="$BUILD/gps/fixforge/test_gps_fixforge"
[ -x "$TEST" ] || { echo "gps-agreement: no test_gps_fixforge in $BUILD (build it first)" >&2; exit 2; }
command -v cs2cs >/dev/null || echo "gps-agreement: cs2cs missing (Debian proj-bin): positions unchecked" >&2
HEADUNIT_NMEA_ALL=1 "$TEST" --gtest_filter='RecordedLogs.AllAgree' |
  grep -E 'fixes |decodes nothing|SKIPPED|no recorded'
