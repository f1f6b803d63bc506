#!/usr/bin/env bash
# Writes the unit's default USB stick into DIR, the files a person plays with the simulated
# unit: tagged MP3s in folders (ID3v2 in Korean and Russian with a cover, ID3v1 in CP949)
# and a short video with its subtitles. Made by ffmpeg from generated signals; without
# ffmpeg the stick stays empty. Idempotent: a finished stick carries DIR/$DONE, whose number
# goes up whenever the files here change.
set -u
usage="usage: make-media.sh DIR  (writes the unit's default USB stick into DIR)"
case "${1:-}" in
  -h | --help) echo "$usage"; exit 0 ;;
  -*) echo "make-media.sh: unknown option $1" >&2; echo "$usage" >&2; exit 2 ;;
  "") echo "$usage" >&2; exit 2 ;;
esac
DIR=$1
DONE=.done-1
[ -f "$DIR/$DONE" ] && exit 0
mkdir -p "$DIR"
cd "$DIR" || exit 1
log() { printf '[make-media] %s\n' "$*" >&2; }
if ! command -v ffmpeg >/dev/null 2>&1; then
  log "Warning: no ffmpeg: the default USB stick is empty"
  exit 0
fi
FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
WORK=.work
mkdir -p "$WORK" Music/Korean Music/Russian Music/Classic Video
fail=0
try() { "$@" >/dev/null 2>>"$WORK/ffmpeg.log" || { log "Warning: failed: $*"; fail=1; }; }

# A tone per track (so tracks sound apart) and one cover picture.
tone() { try $FF -f lavfi -i "sine=frequency=$1:sample_rate=44100:duration=$2" -ac 2 "$WORK/$3.wav"; }
try $FF -f lavfi -i "testsrc=size=300x300:rate=1" -frames:v 1 -q:v 3 "$WORK/cover.jpg"

# An MP3 with an ID3v2 tag: FILE FREQ SECONDS ID3V2-VERSION TITLE ARTIST ALBUM TRACK [cover]
mp3v2() {
  local file=$1 freq=$2 secs=$3 version=$4 title=$5 artist=$6 album=$7 track=$8 cover=${9:-}
  tone "$freq" "$secs" tone
  if [ -n "$cover" ]; then
    try $FF -i "$WORK/tone.wav" -i "$WORK/cover.jpg" -map 0:a -map 1:v -c:a libmp3lame -b:a 128k \
      -c:v copy -disposition:v attached_pic -metadata:s:v title="Album cover" \
      -metadata:s:v comment="Cover (front)" -id3v2_version "$version" -write_id3v1 0 \
      -metadata title="$title" -metadata artist="$artist" -metadata album="$album" \
      -metadata track="$track" "$file"
  else
    try $FF -i "$WORK/tone.wav" -c:a libmp3lame -b:a 128k -id3v2_version "$version" \
      -write_id3v1 0 -metadata title="$title" -metadata artist="$artist" \
      -metadata album="$album" -metadata track="$track" "$file"
  fi
}

# ID3v2.4 (UTF-8) in Korean with a cover, ID3v2.3 (UTF-16) in Russian with a cover.
mp3v2 "Music/Korean/01 봄날.mp3" 440 30 4 "봄날의 노래" "가상 악단" "첫 번째 앨범" 1 cover
mp3v2 "Music/Korean/02 Evening.mp3" 523 30 4 "저녁 바람" "가상 악단" "첫 번째 앨범" 2
mp3v2 "Music/Russian/01 Utro.mp3" 330 30 3 "Утренняя песня" "Вымышленный оркестр" "Первый альбом" 1 cover
mp3v2 "Music/Russian/02 Vecher.mp3" 392 30 3 "Вечерняя звезда" "Вымышленный оркестр" "Первый альбом" 2

# ID3v1 in CP949: the 128 bytes "TAG", title, artist, album (30 each), year (4), comment
# (28, NUL, track) and genre, the texts in the unit's Korean code page.
field() {  # TEXT BYTES: TEXT in CP949, cut and padded with NULs to BYTES
  local bytes
  bytes=$(printf '%s' "$1" | iconv -f UTF-8 -t CP949 | head -c "$2" | wc -c)
  printf '%s' "$1" | iconv -f UTF-8 -t CP949 | head -c "$2"
  head -c $(($2 - bytes)) /dev/zero
}
id3v1() {  # FILE TITLE ARTIST ALBUM YEAR TRACK
  { printf 'TAG'; field "$2" 30; field "$3" 30; field "$4" 30; printf '%s' "$5";
    head -c 29 /dev/zero; printf "\\$(printf '%03o' "$6")"; printf '\377'; } >>"$1"
}
tone 262 30 v1
try $FF -i "$WORK/v1.wav" -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_id3v1 0 \
  -write_xing 1 "Music/Classic/01 Arirang.mp3"
if command -v iconv >/dev/null 2>&1 && [ -f "Music/Classic/01 Arirang.mp3" ]; then
  id3v1 "Music/Classic/01 Arirang.mp3" "아리랑" "옛 노래 합창단" "한국의 소리" 1999 1
fi

# A short video (H.264 and AAC in MP4) and its subtitles beside it.
try $FF -f lavfi -i "testsrc=size=640x360:rate=25:duration=20" \
  -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=20" -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -b:a 96k -ac 2 -shortest -metadata title="Test pattern" \
  Video/Pattern.mp4
cat >Video/Pattern.srt <<'SRT'
1
00:00:01,000 --> 00:00:05,000
The unit's test pattern

2
00:00:06,000 --> 00:00:10,000
자막 테스트 — субтитры

3
00:00:11,000 --> 00:00:19,000
The end of the clip
SRT

rm -rf "$WORK"
[ "$fail" = 0 ] && touch "$DONE"
exit 0
