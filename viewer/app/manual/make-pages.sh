#!/bin/sh
# Draws the owner's manual of the simulated unit: manual_01.jpg (page 1), manual_02.jpg to
# manual_20.jpg (two pages each, 2n-2 and 2n-1) and manual_21.jpg (page 40), 1200 x 720.
# Usage: make-pages.sh OUTPUT_FOLDER
set -eu
out="$1"
convert=$(command -v convert-im6.q16 || command -v convert)
mkdir -p "$out"
page() {  # page FILE TEXT_LEFT [TEXT_RIGHT]
  file="$1"; left="$2"; right="${3:-}"
  if [ -n "$right" ]; then
    "$convert" -size 1200x720 xc:'#F3EFE4' -fill '#D8D2C2' -draw 'rectangle 598,0 601,720' \
      -fill '#2B2B2B' -font DejaVu-Sans -pointsize 40 \
      -annotate +60+90 "Owner's manual" -annotate +660+90 "Owner's manual" \
      -pointsize 96 -annotate +120+400 "$left" -annotate +720+400 "$right" \
      -pointsize 24 -fill '#6B6658' -annotate +60+660 "Car Audio" -annotate +660+660 "Car Audio" \
      -quality 90 "$file"
  else
    "$convert" -size 1200x720 xc:'#F3EFE4' -fill '#2B2B2B' -font DejaVu-Sans -pointsize 40 \
      -annotate +60+90 "Owner's manual" -pointsize 120 -annotate +360+420 "$left" \
      -pointsize 24 -fill '#6B6658' -annotate +60+660 "Car Audio" -quality 90 "$file"
  fi
}
page "$out/manual_01.jpg" "PAGE 1"
n=2
while [ "$n" -le 20 ]; do
  page "$out/manual_$(printf %02d "$n").jpg" "PAGE $((2 * n - 2))" "PAGE $((2 * n - 1))"
  n=$((n + 1))
done
page "$out/manual_21.jpg" "PAGE 40"
