#!/usr/bin/env bash
# A long run of voiceprobe on the file backend, by hand: a simulated unit (headless, a file
# system and runtime folder of its own) and voiceprobe recording a sine made by sox at run
# time, exactly N whole buffers long, then silence. It reports
#   - buffers: each measured buffer against the count the platform clock asks for over the
#     run, and the sine's buffers against the PCM's length (none lost, none cut or doubled);
#   - the UI thread's busiest stretch: its most run time (schedstat, sampled every 10 ms)
#     within any 93 ms window, against the buffer's 92.9 ms, and its time runnable but
#     waiting for a processor (the host's share of any lateness);
#   - how late each buffer reached the dialog against the earliest one (stamped as its line
#     arrives), and a send round trip to the dialog every 50 ms (unitctl, a process each).
#
# usage: bench/tools/voiceprobe-soak.sh [SECONDS] [BUILD_DIR]
#   SECONDS    how long the sine lasts (default 600); the run lasts 15 s more
#   BUILD_DIR  where the unit was built (default build/)
set -euo pipefail
# The usage is the comment under the first line, up to its first line of code.
usage() { awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*) echo "voiceprobe-soak: unknown option $1" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 2 ] || { echo "voiceprobe-soak: at most SECONDS and BUILD_DIR" >&2; usage >&2; exit 2; }
SECONDS_WANTED="${1:-600}"
[[ "$SECONDS_WANTED" =~ ^[0-9]+$ ]] && [ "$SECONDS_WANTED" -ge 10 ] ||
  { echo "voiceprobe-soak: SECONDS must be a whole number, at least 10" >&2; exit 2; }
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${2:-$HERE/build}"
LAUNCH="$BUILD/unit/launch/unit-launch"
UNITCTL="$BUILD/unit/screen/unitctl"
PROBE="$BUILD/tools/voiceprobe/voiceprobe"
for exe in "$LAUNCH" "$UNITCTL" "$PROBE"; do
  [ -x "$exe" ] || { echo "voiceprobe-soak: $exe is not built" >&2; exit 2; }
done
for tool in sox python3; do
  command -v "$tool" >/dev/null || { echo "voiceprobe-soak: needs $tool" >&2; exit 2; }
done

OUT="$(mktemp -d /tmp/voiceprobe-soak-XXXXXX)"
LAUNCH_PID=""
cleanup() {
  for pid in ${PROBE_PID:-} ${POLL_PID:-} ${STAMP_PID:-}; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$LAUNCH_PID" ]; then
    kill -TERM "$LAUNCH_PID" 2>/dev/null || true
    wait "$LAUNCH_PID" 2>/dev/null || true
  fi
  rm -rf "$OUT"
}
trap cleanup EXIT

# 44.1 kHz 16-bit stereo; 4096 frames a buffer. A whole number of the sine's periods in each
# buffer gives every full buffer the same level.
BUFFERS=$(( SECONDS_WANTED * 44100 / 4096 ))
FRAMES=$(( BUFFERS * 4096 ))
sox -D -r 44100 -c 2 -b 16 -e signed-integer -n -t raw "$OUT/mic.pcm" \
  synth "${FRAMES}s" sine 1076.66015625 vol 0.3

mkdir -p "$OUT/root" "$OUT/runtime"
export HEADUNIT_ROOT="$OUT/root" HEADUNIT_RUNTIME="$OUT/runtime" HEADUNIT_DISPLAY=headless
export HEADUNIT_AUDIO=file HEADUNIT_AUDIO_IN="$OUT/mic.pcm"
"$LAUNCH" --headless >"$OUT/launch.log" 2>&1 &
LAUNCH_PID=$!
up=0
for _ in $(seq 200); do
  if "$UNITCTL" wait-window ZAL_MAINMENU 1 >/dev/null 2>&1; then up=1; break; fi
  sleep 0.1
done
[ "$up" = 1 ] ||
  { echo "voiceprobe-soak: the unit did not come up ($OUT/launch.log)" >&2; cat "$OUT/launch.log" >&2; exit 1; }

# Each line of voiceprobe's standard output stamped as it arrives.
mkfifo "$OUT/lines.fifo"
python3 -u -c '
import sys, time
for line in sys.stdin:
    sys.stdout.write("%.6f %s" % (time.time(), line))
' <"$OUT/lines.fifo" >"$OUT/lines.txt" &
STAMP_PID=$!
stdbuf -oL "$PROBE" >"$OUT/lines.fifo" 2>"$OUT/voiceprobe.err" &
PROBE_PID=$!
UI_THREAD=$PROBE_PID  # the dialog runs on the process's first thread

# Every thread's run time and run-queue wait, every 10 ms.
python3 -u -c '
import os, sys, time
pid = sys.argv[1]
while True:
    try:
        tids = os.listdir("/proc/%s/task" % pid)
    except OSError:
        break
    now = time.time()
    for tid in tids:
        try:
            with open("/proc/%s/task/%s/schedstat" % (pid, tid)) as f:
                run, wait, _ = f.read().split()
            print("%.6f %s %s %s" % (now, tid, run, wait))
        except OSError:
            pass
    time.sleep(0.01)
' "$PROBE_PID" >"$OUT/sched.txt" &
POLL_PID=$!

"$UNITCTL" wait-window voiceprobe 20 >/dev/null ||
  { echo "voiceprobe-soak: voiceprobe did not open" >&2; cat "$OUT/voiceprobe.err" >&2; exit 1; }
echo "voiceprobe-soak: recording $BUFFERS buffers (${SECONDS_WANTED} s) and 15 s of silence" >&2
END=$(( $(date +%s) + SECONDS_WANTED + 15 ))
# WM_GETTEXTLENGTH: answered by the dialog's own window procedure.
while [ "$(date +%s)" -lt "$END" ]; do
  a=$(date +%s%N)
  rc=0
  "$UNITCTL" send voiceprobe 14 0 0 >/dev/null 2>&1 || rc=$?
  b=$(date +%s%N)
  echo "$a $(( (b - a) / 1000 )) $rc" >>"$OUT/sends.txt"
  sleep 0.05
done
"$UNITCTL" post voiceprobe 16 0 0 >/dev/null   # WM_CLOSE
wait "$PROBE_PID" || true
kill "$POLL_PID" 2>/dev/null || true
wait "$POLL_PID" "$STAMP_PID" 2>/dev/null || true
PROBE_PID="" POLL_PID="" STAMP_PID=""  # ended: their ids may be reused

python3 - "$OUT" "$UI_THREAD" "$BUFFERS" <<'EOF'
import sys
out, ui, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
period = 4096 / 44100.0
stamps, levels = [], []
for line in open(out + "/lines.txt"):
    t, text = line.split(" ", 1)
    if text.startswith("InputVol = "):
        stamps.append(float(t))
        levels.append(int(text[11:].split(",")[0]))
n = len(stamps)
if n < 2:
    sys.exit("voiceprobe-soak: voiceprobe measured %d buffers" % n)
level = levels[0]  # the sine, from the first buffer on
sine = [i for i, v in enumerate(levels) if v == level]
# Counted from the tenth buffer on: the first ones come while the dialog is still opening.
first = 10
span = stamps[-1] - stamps[first]
print("buffers measured: %d; from buffer %d on %d over %.1f s, the clock asks for %.1f "
      "(ratio %.4f)" % (n, first, n - first, span, span / period + 1,
                        (n - first) / (span / period + 1)))
print("sine buffers (level %d): %d of the PCM's %d, in one run from the first: %s; "
      "other levels before the silence: %d" %
      (level, len(sine), want, sine == list(range(len(sine))),
       sum(1 for v in levels[:len(sine)] if v != level)))
late = [(k, stamps[k] - k * period) for k in range(first, n)]
base = min(x for _, x in late)
late = [(k, (x - base) * 1000) for k, x in late]
ordered = sorted(x for _, x in late)
print("lateness of a buffer's line against the earliest (from buffer %d): p50 %.1f ms, "
      "p99 %.1f ms, max %.1f ms (%d over 92.9 ms)" %
      (first, ordered[len(ordered) // 2], ordered[int(len(ordered) * 0.99)], ordered[-1],
       sum(1 for x in ordered if x > period * 1000)))

samples = {}
for line in open(out + "/sched.txt"):
    t, tid, run, wait = line.split()
    samples.setdefault(tid, []).append((float(t), int(run), int(wait)))
s = samples.get(ui, [])
if len(s) > 2:
    busiest, j, queued = 0.0, 0, 0.0
    for i in range(len(s)):
        while s[i][0] - s[j][0] > 0.093:
            j += 1
        busiest = max(busiest, (s[i][1] - s[j][1]) / 1e6)
        queued = max(queued, (s[i][2] - s[j][2]) / 1e6)
    span = s[-1][0] - s[0][0]
    # For each buffer over 92.9 ms late: the UI thread's run time and run-queue wait in the
    # 200 ms before its line.
    for k, x in late:
        if x <= period * 1000:
            continue
        window = [r for r in s if stamps[k] - 0.2 <= r[0] <= stamps[k]]
        if len(window) > 1:
            print("  buffer %d, %.1f ms late: UI thread ran %.1f ms, waited for a processor "
                  "%.1f ms in the 200 ms before" %
                  (k, x, (window[-1][1] - window[0][1]) / 1e6, (window[-1][2] - window[0][2]) / 1e6))
    print("UI thread: most run time in any 93 ms window %.2f ms (ratio %.3f to a buffer's "
          "92.9 ms); %.2f s on a processor in %.0f s; most wait for a processor in any 93 ms "
          "window %.1f ms" % (busiest, busiest / (period * 1000), (s[-1][1] - s[0][1]) / 1e9,
                              span, queued))
sends = [l.split() for l in open(out + "/sends.txt")]
rt = sorted(int(x[1]) / 1000 for x in sends)
print("send round trips to the dialog (a unitctl process each): %d, %d failed, p50 %.1f ms, "
      "p99 %.1f ms, max %.1f ms" % (len(rt), sum(1 for x in sends if x[2] != "0"),
                                    rt[len(rt) // 2], rt[int(len(rt) * 0.99)], rt[-1]))
EOF
