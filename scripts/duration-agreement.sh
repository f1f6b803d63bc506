#!/usr/bin/env bash
# Makes media files with ffmpeg in every container and codec the media-information readers
# take, reads each with clipinfo and compares its duration (whole seconds) with a full
# decode (ffmpeg -f null). Prints, by format, how many files are within 1% of the decode,
# the same count for ffprobe's duration, and every file off by more than 1%.
#
# usage: scripts/duration-agreement.sh [BUILD_DIR] [--keep DIR]
#   BUILD_DIR  where clipinfo was built (default build/)
#   --keep DIR makes (or reuses) the files in DIR instead of a temporary folder
set -euo pipefail
# The usage is the comment under the first line, up to its first line of code.
usage() { awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; }
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$HERE/build"
KEEP=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --keep) [ $# -ge 2 ] || { usage >&2; exit 2; }; KEEP="$2"; shift 2 ;;
    -*) echo "duration-agreement: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) BUILD="$1"; shift ;;
  esac
done
CLIPINFO="$BUILD/media/player/mediainfo/clipinfo"
[ -x "$CLIPINFO" ] || { echo "duration-agreement: no clipinfo in $BUILD (build it first)" >&2; exit 2; }
for tool in ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "duration-agreement: needs $tool" >&2; exit 2; }
done

if [ -n "$KEEP" ]; then
  DIR="$KEEP"; mkdir -p "$DIR"
else
  DIR="$(mktemp -d)"; trap 'rm -rf "$DIR"' EXIT
fi

FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
# Lengths above 100 s, so that whole seconds can be within 1%; odd fractions so that
# truncation and rounding differ.
LENGTHS="104.6 151.3 219.8"

# An audio signal whose second two thirds are loud noise: a variable-rate encoder spends
# more on them, so an average taken over the start does not give the length.
audio_in() {
  local d="$1"
  echo "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=$d -f lavfi -i anoisesrc=duration=$d:amplitude=0.5:sample_rate=44100"
}
mix() { echo "[1]volume='if(lt(t,$1/3),0,1)':eval=frame[n];[0][n]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo[a]"; }
video_in() { echo "-f lavfi -i testsrc=size=160x120:rate=10:duration=$1"; }

# name extension | encoder arguments (audio in [a], video input 2)
make_one() {
  local name="$1" d="$2"; shift 2
  local out="$DIR/${name%.*}-$d.${name##*.}"
  [ -s "$out" ] && return 0
  # shellcheck disable=SC2046
  $FF $(audio_in "$d") $(video_in "$d") -filter_complex "$(mix "$d")" -map '[a]' "$@" "$out" \
    2>>"$DIR/make.log" || { echo "duration-agreement: could not make $name ($d s)" >&2; rm -f "$out"; }
}

for d in $LENGTHS; do
  make_one wav-pcm.wav "$d" -c:a pcm_s16le
  make_one mp3-cbr.mp3 "$d" -c:a libmp3lame -b:a 128k
  make_one mp3-vbr.mp3 "$d" -c:a libmp3lame -q:a 4
  make_one mp2.mp2 "$d" -c:a mp2 -b:a 192k
  make_one aac-adts.aac "$d" -c:a aac -b:a 128k -f adts
  make_one aac-adts-vbr.aac "$d" -c:a aac -q:a 1.5 -f adts
  make_one m4a-aac.m4a "$d" -c:a aac -b:a 128k
  make_one m4a-alac.m4a "$d" -c:a alac
  make_one ogg-vorbis.ogg "$d" -c:a libvorbis -q:a 4
  make_one flac.flac "$d" -c:a flac
  make_one wma.wma "$d" -c:a wmav2 -b:a 128k
  make_one wmv.wmv "$d" -map 2:v -c:v wmv2 -c:a wmav2 -b:a 96k
  make_one avi-mpeg4-mp3.avi "$d" -map 2:v -c:v mpeg4 -vtag XVID -c:a libmp3lame -b:a 128k
  make_one avi-h264-pcm.avi "$d" -map 2:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le
  make_one mp4-h264-aac.mp4 "$d" -map 2:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac
  make_one mp4-fragmented.mp4 "$d" -map 2:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
    -movflags frag_keyframe+empty_moov
  make_one 3gp-h263-aac.3gp "$d" -map 2:v -c:v h263 -s 176x144 -c:a aac -ar 8000 -ac 1 -b:a 16k
  make_one mpeg1-ps.mpg "$d" -map 2:v -c:v mpeg1video -r 25 -c:a mp2 -f mpeg
  make_one mpeg2-ps.vob "$d" -map 2:v -c:v mpeg2video -r 25 -s 352x288 -c:a ac3 -f vob
  make_one flv-sorenson.flv "$d" -map 2:v -c:v flv1 -c:a libmp3lame -ar 44100
  make_one flv-h264.flv "$d" -map 2:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac
  make_one flv-audio.flv "$d" -c:a libmp3lame -ar 44100
done

python3 - "$DIR" "$CLIPINFO" <<'PY'
import collections, json, os, re, subprocess, sys
folder, clipinfo = sys.argv[1], sys.argv[2]
files = sorted(os.path.join(folder, f) for f in os.listdir(folder)
               if not f.endswith('.log') and os.path.getsize(os.path.join(folder, f)) > 0)

def decoded(path):
    # The time of the last decoded frame of the longest stream, as ffmpeg reports it.
    r = subprocess.run(['ffmpeg', '-nostdin', '-hide_banner', '-i', path, '-f', 'null', '-'],
                       capture_output=True, text=True)
    t = re.findall(r'time=(\d+):(\d+):(\d+\.\d+)', r.stderr)
    if not t:
        return None
    h, m, s = t[-1]
    return int(h) * 3600 + int(m) * 60 + float(s)

def probed(path):
    r = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'format=duration',
                        '-of', 'csv=p=0', path], capture_output=True, text=True)
    try:
        return float(r.stdout.strip())
    except ValueError:
        return None

out = subprocess.run([clipinfo] + files, capture_output=True, text=True).stdout
ours = {}
for line in out.splitlines():
    try:
        rec = json.loads(line)
        ours[rec['path']] = rec.get('duration', 0) if rec.get('format', 0) else None
    except (ValueError, KeyError):
        pass

def within(value, truth):
    return value is not None and truth and abs(value - truth) <= 0.01 * truth

by_format = collections.defaultdict(lambda: [0, 0, 0])
off = []
for f in files:
    base = os.path.basename(f)
    kind = base.rsplit('-', 1)[0] + os.path.splitext(base)[1]
    truth = decoded(f)
    mine, probe = ours.get(f), probed(f)
    row = by_format[kind]
    row[0] += 1
    row[1] += within(mine, truth)
    row[2] += within(probe, truth)
    if not within(mine, truth):
        off.append((os.path.basename(f), mine, truth, probe))

print(f"{'format':<20} {'files':>5} {'clipinfo':>9} {'ffprobe':>8}")
total = [0, 0, 0]
for kind in sorted(by_format):
    row = by_format[kind]
    total = [a + b for a, b in zip(total, row)]
    print(f"{kind:<20} {row[0]:>5} {row[1]:>9} {row[2]:>8}")
print(f"{'all':<20} {total[0]:>5} {total[1]:>9} {total[2]:>8}   (within 1% of a full decode)")
for name, mine, truth, probe in off:
    print(f"off: {name}: clipinfo {mine} s, decode {truth} s, ffprobe {probe} s")
PY
