#!/bin/sh
# Run by the BenchBusyPass test: busy_pass.sh ROW PROGRAM [ARGS...] runs the benchmark
# program with --busy and fails unless its closing lines give the report's line naming ROW
# twice, idle and busy, or when the run leaves anything in its temp folder.
set -eu
row=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$(TMPDIR="$dir" "$@" --busy)
left=$(ls -A "$dir")
if [ -n "$left" ]; then
  echo "left behind in the temp folder: $left" >&2
  exit 1
fi
for pass in idle busy; do
  if ! printf '%s\n' "$out" | grep -q "^$pass .*$row"; then
    printf '%s\n' "$out" >&2
    echo "no closing line of the $pass pass names $row" >&2
    exit 1
  fi
done
