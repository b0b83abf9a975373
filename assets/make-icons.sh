#!/bin/bash
# Draws the preview window's toolbar icons with ImageMagick, each at 24 and
# 48 pixels (icon-name.png and icon-name@2x.png), so that the toolbar looks the
# same on a desktop without an icon theme and stays sharp on a screen that
# scales by two. Each icon is drawn on a grid of 24 units; the 48 pixel copy
# is drawn again at scale 2, not enlarged.
#
# The files are named after the freedesktop icon names the window asks the
# desktop's theme for first. Output: 32-bit RGBA PNG without time stamps, so
# running the script twice gives byte-identical files. Run it again only when
# the artwork changes.
#
# Usage: assets/make-icons.sh   (writes into assets/icons/)
set -euo pipefail

cd "$(dirname "$0")"
mkdir -p icons

SANS_BOLD=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
[ -r "$SANS_BOLD" ] || { echo "missing font file $SANS_BOLD" >&2; exit 1; }

INK='#3c3a30'
OLIVE='#808000'
PAPER='#ffffff'

OUT_OPTS=(-strip -define png:exclude-chunks=date,time +set date:create +set date:modify)

# icon <name> <mvg in 24 units>
icon() {
  local name=$1 mvg=$2
  for scale in 1 2; do
    local size=$((24 * scale)) file="icons/$name.png"
    [ "$scale" = 2 ] && file="icons/$name@2x.png"
    convert -size ${size}x${size} xc:none -font "$SANS_BOLD" \
      -draw "scale $scale,$scale stroke-linecap round stroke-linejoin round $mvg" \
      "${OUT_OPTS[@]}" "PNG32:$file"
  done
}

# A sheet of paper with a folded corner, 5..19 x 3..21.
PAGE="fill $PAPER stroke $INK stroke-width 1.5 path 'M 5.5,3.5 L 14.5,3.5 L 18.5,7.5 L 18.5,20.5 L 5.5,20.5 Z'"
# A magnifying glass whose lens is centred at 10,10.
LENS="fill $PAPER stroke $INK stroke-width 2 circle 10,10 10,16 stroke-width 3 line 14.5,14.5 20,20"

icon zoom-fit-best "$PAGE stroke $OLIVE stroke-width 1.6 fill none
  polyline 2,6 2,2 6,2  polyline 18,2 22,2 22,6  polyline 2,18 2,22 6,22  polyline 18,22 22,22 22,18"
icon zoom-original "fill none stroke $INK stroke-width 1.5 rectangle 2.5,4.5 21.5,19.5
  stroke none fill $OLIVE font-size 10 text 4,15.5 '1:1'"
icon zoom-fit-width "$PAGE stroke $OLIVE stroke-width 1.8 fill none line 2,12 22,12
  polyline 5,9 2,12 5,15  polyline 19,9 22,12 19,15"
icon zoom-in "$LENS stroke $OLIVE stroke-width 2 line 7,10 13,10 line 10,7 10,13"
icon zoom-out "$LENS stroke $OLIVE stroke-width 2 line 7,10 13,10"
icon go-first "fill $INK stroke $INK stroke-width 1.5 rectangle 5,5 7,19 polygon 19,5 19,19 9,12"
icon go-previous "fill $INK stroke $INK stroke-width 1.5 polygon 16,5 16,19 6,12"
icon go-next "fill $INK stroke $INK stroke-width 1.5 polygon 8,5 8,19 18,12"
icon go-last "fill $INK stroke $INK stroke-width 1.5 rectangle 17,5 19,19 polygon 5,5 5,19 15,12"

# A printer: paper in, body, paper out.
PRINTER="fill $PAPER stroke $INK stroke-width 1.5 rectangle 7,2.5 17,9
  fill $INK rectangle 2.5,9 21.5,17.5 fill $OLIVE stroke none circle 18.5,12 18.5,13.2
  fill $PAPER stroke $INK stroke-width 1.5 rectangle 7,14 17,21.5"
icon document-print "$PRINTER stroke $INK stroke-width 1 line 9,17 15,17 line 9,19 14,19"
icon document-page-setup "$PAGE stroke $INK stroke-width 1.2 line 8,9 16,9 line 8,13 16,13 line 8,17 16,17
  fill $OLIVE stroke none circle 10,9 10,10.6 circle 14,13 14,14.6 circle 11,17 11,18.6"
icon document-save "fill $INK stroke $INK stroke-width 1.5 path 'M 3.5,3.5 L 17.5,3.5 L 20.5,6.5 L 20.5,20.5 L 3.5,20.5 Z'
  fill $PAPER stroke none rectangle 7,4.5 16,9.5 fill $OLIVE rectangle 13,5.5 15,8.5
  fill $PAPER rectangle 6,12.5 18,19.5"
icon window-close "stroke $INK stroke-width 2.5 line 6,6 18,18 line 18,6 6,18"
