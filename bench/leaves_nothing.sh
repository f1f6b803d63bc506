#!/bin/sh
# Runs a benchmark program with a temp folder of its own and fails when the run fails or
# leaves anything behind in that folder: bench_main's scratch folder and every file the
# benchmark makes go in it and are removed at the end.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
TMPDIR="$dir" "$@" >/dev/null
left=$(ls -A "$dir")
if [ -n "$left" ]; then
  echo "left behind in the temp folder: $left" >&2
  exit 1
fi
