#!/usr/bin/env bash
# Writes the media-information test corpus into DIR with real encoders: every file is made
# by ffmpeg, sox, lame, flac, oggenc, eyeD3, mutagen or GStreamer from generated signals.
# A tool that is missing leaves its files out (the tests that need them skip). Idempotent:
# a finished corpus carries DIR/$DONE; the marker's number goes up whenever files are added
# here (and in MediaTestSupport.cpp), so an older corpus is made again.
set -u
DIR="${1:?usage: make_corpus.sh DIR}"
DONE=.done-3
mkdir -p "$DIR"
[ -f "$DIR/$DONE" ] && exit 0
cd "$DIR" || exit 1
have() { command -v "$1" >/dev/null 2>&1; }
log() { printf '[make_corpus] %s\n' "$*" >&2; }
FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
try() { "$@" >/dev/null 2>>corpus.log || log "Warning: failed: $*"; }

if have ffmpeg; then
  # Sources: a stereo tone, a test picture and a cover picture.
  try $FF -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=12" -ac 2 src.wav
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=1" -frames:v 1 -q:v 3 cover.jpg
  try $FF -f lavfi -i "testsrc=size=64x48:rate=1" -frames:v 1 cover.png
  # Album-art covers that are easy to check once drawn: left half red, right half blue.
  try $FF -f lavfi -i "color=c=red:s=40x48,pad=80:48:0:0:blue" -frames:v 1 -q:v 2 halves.jpg
  try $FF -f lavfi -i "color=c=red:s=40x48,pad=80:48:0:0:blue" -frames:v 1 halves.png
  # Still images.
  try $FF -f lavfi -i "testsrc=size=640x480:rate=1" -frames:v 1 -q:v 2 image.jpg
  try $FF -f lavfi -i "testsrc=size=200x100:rate=1" -frames:v 1 image.gif
  try $FF -f lavfi -i "testsrc=size=120x80:rate=1" -frames:v 1 -pix_fmt bgr24 image.bmp
  try $FF -f lavfi -i "testsrc=size=300x200:rate=1" -frames:v 1 image.png
  # WAVE: PCM and extensible (six channels).
  try $FF -i src.wav -c:a pcm_s16le wave_pcm.wav
  try $FF -f lavfi -i "sine=frequency=300:sample_rate=48000:duration=3" -ac 6 \
      -c:a pcm_s16le wave_ext.wav
  # ADTS AAC.
  try $FF -i src.wav -c:a aac -b:a 128k -f adts adts.aac
  # AVI: MPEG-4 Visual tagged XVID with MP3, and H.264 with a 4:3 sample aspect ratio.
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -i src.wav -t 8 -c:v mpeg4 \
      -vtag XVID -b:v 400k -c:a libmp3lame -b:a 128k xvid.avi
  try $FF -f lavfi -i "testsrc=size=352x288:rate=25:duration=8" -i src.wav -t 8 -c:v libx264 \
      -pix_fmt yuv420p \
      -preset ultrafast -vf setsar=4/3 -c:a pcm_s16le h264.avi
  # MP4 / M4A / 3GP.
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -i src.wav -t 8 -c:v libx264 \
      -pix_fmt yuv420p \
      -preset ultrafast -vf setsar=16/11 -c:a aac -b:a 128k -metadata title="Movie Title" video.mp4
  try $FF -i src.wav -i cover.jpg -map 0 -map 1 -c:a aac -b:a 96k -c:v copy \
      -disposition:v attached_pic \
      -metadata title="M4A Title" -metadata artist="M4A Artist" \
      -metadata album="M4A Album" audio.m4a
  try $FF -f lavfi -i "testsrc=size=176x144:rate=15:duration=8" -f lavfi \
      -i "sine=frequency=500:sample_rate=8000:duration=8" -c:v h263 -c:a aac -ar 8000 -ac 1 \
      -b:a 16k clip.3gp
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -i src.wav -t 8 -c:v libx264 \
      -pix_fmt yuv420p \
      -preset ultrafast -c:a aac -movflags +faststart faststart.mp4
  # Fragmented MP4: every sample in fragments, and the first fragment's samples in 'moov'.
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -i src.wav -t 8 -c:v libx264 \
      -pix_fmt yuv420p -preset ultrafast -c:a aac -movflags frag_keyframe+empty_moov \
      fragmented.mp4
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -i src.wav -t 8 -c:v libx264 \
      -pix_fmt yuv420p -preset ultrafast -g 50 -c:a aac -movflags frag_keyframe \
      moov_fragments.mp4
  # ASF: WMA and WMV.
  try $FF -i src.wav -c:a wmav2 -b:a 128k -metadata title="WMA Title" \
      -metadata author="WMA Artist" \
      -metadata album="WMA Album" -metadata genre="Jazz" -metadata track=7 \
      -metadata date=2001 audio.wma
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -i src.wav -t 8 -c:v wmv2 \
      -b:v 500k -c:a wmav2 -metadata title="WMV Title" video.wmv
  # FLV: Sorenson H.263 with MP3, H.264 with AAC, audio only.
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -i src.wav -t 8 -c:v flv1 \
      -b:v 400k -c:a libmp3lame -ar 44100 -b:a 128k sorenson.flv
  try $FF -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" -i src.wav -t 8 -c:v libx264 \
      -pix_fmt yuv420p \
      -preset ultrafast -c:a aac h264.flv
  try $FF -i src.wav -c:a libmp3lame -ar 44100 -b:a 128k audio.flv
  # MPEG program streams: MPEG-1 with MPEG audio, MPEG-2 (DVD) with AC-3.
  try $FF -f lavfi -i "testsrc=size=352x288:rate=25:duration=10" -i src.wav -t 10 \
      -c:v mpeg1video -b:v 1500k -c:a mp2 -b:a 192k -f mpeg mpeg1.mpg
  try $FF -f lavfi -i "testsrc=size=720x576:rate=25:duration=10" -i src.wav -t 10 \
      -c:v mpeg2video -b:v 3000k -aspect 4:3 -c:a ac3 -b:a 192k -ar 48000 -f vob mpeg2.vob
  # Ogg Vorbis from ffmpeg as well.
  try $FF -i src.wav -c:a libvorbis -q:a 4 -metadata title="FF Ogg" ffmpeg.ogg
fi

if have sox && [ ! -f src.wav ]; then
  try sox -n -r 44100 -c 2 src.wav synth 12 sine 440
fi

if have lame && [ -f src.wav ]; then
  try lame --quiet -b 128 src.wav cbr.mp3
  try lame --quiet -b 128 -t src.wav cbr_noxing.mp3
  try lame --quiet -V 2 src.wav vbr.mp3
  try lame --quiet -m m -b 64 --resample 22.05 src.wav mono22.mp3
  if have eyeD3; then
    for v in v1 v23_utf16 v24_utf8 v23_latin1 cover_jpg cover_png both halves_jpg halves_png; do
      cp cbr.mp3 \
      "id3_$v.mp3"; done
    try eyeD3 -Q --no-color --v1 -t "V1 Title" -a "V1 Artist" -A "V1 Album" -Y 1999 -G 17 id3_v1.mp3
    try eyeD3 -Q --no-color --to-v2.3 --encoding utf16 -t "Tïtle ünicode" -a "Ärtist" -A "Album Ω" \
        -n 3 -G "Rock" -Y 2004 id3_v23_utf16.mp3
    try eyeD3 -Q --no-color --to-v2.4 --encoding utf8 -t "Título UTF-8 ✓" -a "Artista" -A "Álbum" \
        -n 5 -G "Pop" id3_v24_utf8.mp3
    try eyeD3 -Q --no-color --to-v2.3 --encoding latin1 -t "Latin Title" \
      -a "Latin Artist" id3_v23_latin1.mp3
    try eyeD3 -Q --no-color --to-v2.3 -t "Cover JPEG" \
      --add-image "cover.jpg:FRONT_COVER:A long description of the cover picture" id3_cover_jpg.mp3
    try eyeD3 -Q --no-color --to-v2.4 -t "Cover PNG" \
      --add-image "cover.png:FRONT_COVER" id3_cover_png.mp3
    try eyeD3 -Q --no-color --to-v2.3 -t "Halves JPEG" \
      --add-image "halves.jpg:FRONT_COVER:Red and blue" id3_halves_jpg.mp3
    try eyeD3 -Q --no-color --to-v2.3 -t "Halves PNG" \
      --add-image "halves.png:FRONT_COVER" id3_halves_png.mp3
    try eyeD3 -Q --no-color --to-v2.3 -t "V2 Title" id3_both.mp3
    try eyeD3 -Q --no-color --v1 -t "V1 Other Title" id3_both.mp3
  fi
  if have mid3v2; then
    cp vbr.mp3 mutagen_v24.mp3
    try mid3v2 -t "Mutagen Title" -a "Mutagen Artist" -A "Mutagen Album" -T 9 mutagen_v24.mp3
  fi
fi

if have flac && [ -f src.wav ]; then
  try flac --silent -f -o plain.flac src.wav
  if [ -f cover.jpg ]; then
    try flac --silent -f --picture=cover.jpg -T "TITLE=Flac Title" -T "artist=Flac Artist" \
        -T "ALBUM=Flac Album" -T "TRACKNUMBER=4" -T "GENRE=Classical" -o tagged.flac src.wav
  fi
  # FLAC with an ID3v2 tag in front (some taggers do this).
  if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import mutagen" 2>/dev/null; then
    /usr/bin/python3 - <<'PY' 2>>corpus.log || log "Warning: id3 flac failed"
from mutagen.id3 import ID3, TIT2
import shutil
open("id3tag.bin", "wb").close()
t = ID3(); t.add(TIT2(encoding=3, text="ID3 on FLAC")); t.save("id3tag.bin", v2_version=3, \
      padding=lambda i: 64)
with open("id3_front.flac", "wb") as out:
    out.write(open("id3tag.bin", "rb").read()); out.write(open("plain.flac", "rb").read())
PY
    # The same with a cover in the ID3 tag, as the album art finds it in front of FLAC.
    if [ -f halves.jpg ]; then
      /usr/bin/python3 - <<'PY' 2>>corpus.log || log "Warning: id3 cover flac failed"
from mutagen.id3 import ID3, APIC, TIT2
open("id3tag.bin", "wb").close()
t = ID3(); t.add(TIT2(encoding=3, text="Cover on FLAC"))
t.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=open("halves.jpg", "rb").read()))
t.save("id3tag.bin", v2_version=3)
with open("id3_cover_front.flac", "wb") as out:
    out.write(open("id3tag.bin", "rb").read()); out.write(open("plain.flac", "rb").read())
PY
    fi
  fi
fi

if have oggenc && [ -f src.wav ]; then
  try oggenc -Q -q 3 -t "Ogg Title" -a "Ogg Artist" -l "Ogg Album" -N 2 -G "Ambient" \
      -o vorbis.ogg src.wav
fi

if have gst-launch-1.0; then
  try gst-launch-1.0 -q audiotestsrc num-buffers=200 ! audio/x-raw,rate=32000,channels=1 ! \
      audioconvert ! vorbisenc ! oggmux ! filesink location=gst.ogg
  try gst-launch-1.0 -q audiotestsrc num-buffers=200 ! audio/x-raw,rate=22050,channels=2 ! \
      audioconvert ! wavenc ! filesink location=gst.wav
fi

if have convert && convert -version 2>/dev/null | grep -q ImageMagick; then
  try convert -size 160x120 gradient:red-blue -interlace Plane progressive.jpg
fi

rm -f src.wav id3tag.bin
touch "$DONE"
log "corpus ready in $DIR ($(ls | wc -l) files)"
