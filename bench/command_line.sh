#!/bin/sh
# Run by the BenchCommandLine test over every benchmark program and the peers they start:
# --help answers on standard output with status 0, and an unknown option is refused with 2
# before anything is run.
set -u
failed=0
for program in "$@"; do
  name=$(basename "$program")
  out=$(timeout 20 "$program" --help 2>/dev/null)
  rc=$?
  if [ "$rc" -ne 0 ] || [ -z "$out" ]; then
    echo "$name --help: exit status $rc, $(printf '%s' "$out" | wc -l) lines" >&2
    failed=1
  fi
  timeout 20 "$program" --no-such-option >/dev/null 2>&1
  rc=$?
  if [ "$rc" -ne 2 ]; then
    echo "$name --no-such-option: exit status $rc, not 2" >&2
    failed=1
  fi
done
exit $failed
