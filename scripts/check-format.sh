#!/usr/bin/env bash
# Fails when a C/C++ source of the project differs from what clang-format 14 makes of it with
# the project's .clang-format, and names each such file. --fix formats them in place.
#
# The files: every file git tracks whose name ends in .c, .cc, .cpp, .cxx, .h, .hh, .hpp or
# .hxx, except those in a folder named third_party, generated or golden (code the project
# takes from elsewhere or writes from other files, and data a test compares against). What
# the build writes lies in build folders, which git does not track.
set -euo pipefail

usage() {
  cat <<TXT
usage: scripts/check-format.sh [--fix]

Checks every C/C++ source git tracks (third_party/, generated/ and golden/ folders left out)
against .clang-format with clang-format 14; prints the files that differ and fails (exit 1)
when there are any.

  --fix    format those files in place instead (what ./headunit format runs)
  --help   this text

CLANG_FORMAT names the program (default: clang-format).
TXT
}

fix=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --fix) fix=1 ;;
    *) echo "check-format: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The project's clang-format is one of its packages: installed first when it is missing.
if [ -z "${CLANG_FORMAT:-}" ] && ! command -v clang-format >/dev/null; then
  ./headunit setup
fi
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
# Another major version formats the same file differently: the check would fail on code
# formatted right.
version="$("$CLANG_FORMAT" --version 2>/dev/null || true)"
if ! [[ "$version" =~ version\ 14\. ]]; then
  echo "check-format: needs clang-format 14 (\"$CLANG_FORMAT\" is: ${version:-missing})" >&2
  exit 2
fi
# A broken .clang-format would make every file "differ": say so once instead.
"$CLANG_FORMAT" --style=file --dump-config >/dev/null

files() {
  git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' \
    ':(exclude,glob)**/third_party/**' ':(exclude,glob)**/generated/**' \
    ':(exclude,glob)**/golden/**'
}
jobs="$(nproc 2>/dev/null || echo 4)"

if [ $fix -eq 1 ]; then
  files | xargs -0 -r -n 50 -P "$jobs" "$CLANG_FORMAT" --style=file -i
  exit 0
fi

# One file at a time, so a file that differs is named once, whatever the count of places.
differ="$(files | xargs -0 -r -n 50 -P "$jobs" sh -c '
  for f; do "$0" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || printf "%s\n" "$f"; done
' "$CLANG_FORMAT" | sort)"
if [ -n "$differ" ]; then
  printf '%s\n' "$differ"
  echo "check-format: $(printf '%s\n' "$differ" | wc -l) files differ from .clang-format; ./headunit format formats them" >&2
  exit 1
fi
