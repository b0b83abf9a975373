#!/bin/bash
# Draws the statement's pictures (title banner, logo strip, the two notice
# panels of the page footer and the two section icons) with ImageMagick.
#
# All artwork is our own: a generic geometric emblem, a fictional issuer and a
# fictional service number and web address, drawn as vectors at four times
# the size they print in layout pixels.  The output is 24-bit RGB PNG
# without alpha and without time stamps, so running the script twice gives
# byte-identical files, and PDF takes their compressed rows as they are.  The
# program compiles the PNG files in as resources; run this script again only
# when the artwork itself changes.
#
# Usage: assets/make-pictures.sh   (writes next to itself)
set -euo pipefail

cd "$(dirname "$0")"

CN=/usr/share/fonts/truetype/arphic/uming.ttc
SANS=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
SANS_BOLD=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf

for f in "$CN" "$SANS" "$SANS_BOLD"; do
  [ -r "$f" ] || { echo "missing font file $f" >&2; exit 1; }
done

# Palette: olive matches the report's heading boxes; the rest are warm neutrals.
OLIVE='#808000'
OLIVE_DARK='#4d4d00'
CREAM='#f7f3e6'
CREAM_DEEP='#efe8d2'
ORANGE='#ee8a1b'
INK='#3c3a30'
GREY='#6e6a58'

# Every picture is drawn at four times its box in layout pixels (1/96 inch):
# 384 pixels an inch on paper. The drawing below is written in layout pixels;
# the helpers scale it: draw primitives through an affine transform (which
# maps a layout pixel's centre to its 4 x 4 block's centre), texts through
# the font density (which scales their stroke widths too), offsets and kerning
# by hand. A text resets the transform: draw every shape before the texts.
S=4
SCALE=(-density $((72 * S)) -affine "$S,0,0,$S,1.5,1.5")
size() { echo "$(($1 * S))x$(($2 * S))"; }      # size W H: a picture W x H layout pixels
at() { echo "+$(($1 * S + 2))+$(($2 * S + 2))"; } # at X Y: a text's offset
px() { awk -v v="$1" -v s="$S" 'BEGIN { printf "%.2f", v * s }'; } # px N: kerning
# rect X1 Y1 X2 Y2: the rectangle of whole layout pixels X1..X2, Y1..Y2 (inclusive),
# which covers exactly their 4 x 4 blocks.
rect() { awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" \
  'BEGIN { printf "rectangle %.3f,%.3f %.3f,%.3f", a - 0.375, b - 0.375, c + 0.375, d + 0.375 }'; }

# Options that make the files 24-bit, opaque and reproducible.
OUT_OPTS=(-alpha off -type TrueColor -strip
          -define png:exclude-chunks=date,time
          +set date:create +set date:modify)

# Size: every picture goes into every statement's PDF as it is stored here, so
# the pictures are reduced to 24 colours, without dithering (a few steps of
# anti-aliasing stay on every edge; dithering's noise would not compress),
# and stored with PNG's Sub filter on every row (-quality 91: zlib level 9),
# which compresses these drawings a quarter better than the adaptive choice.
# All six together are 181 KB, which keeps a typical statement's PDF under 256 KB.
# The quantizer moves a colour by a level or two (white to #FEFEFE): every
# colour within 1% of one of the palette's is put back on it exactly.
SNAP=()
for c in white "$OLIVE" "$OLIVE_DARK" "$CREAM" "$CREAM_DEEP" "$ORANGE" "$INK" "$GREY"; do
  SNAP+=(-fill "$c" -opaque "$c")
done
write_png() { # write_png <file>: final step of every picture (stdin = MIFF)
  convert miff:- +dither -colors 24 -fuzz 1% "${SNAP[@]}" +fuzz "${OUT_OPTS[@]}" -quality 91 "PNG24:$1"
}

# The emblem: an olive ring holding three rising bars, the tallest one orange.
# emblem <cx> <cy> <r> prints the -draw arguments for an emblem of radius r.
emblem() {
  awk -v cx="$1" -v cy="$2" -v r="$3" -v olive="$OLIVE" -v orange="$ORANGE" 'BEGIN {
    ring = r * 0.12
    printf "fill white stroke %s stroke-width %.2f circle %.2f,%.2f %.2f,%.2f stroke none ", \
           olive, ring, cx, cy, cx + r - ring / 2, cy
    bw = r * 0.22; gap = r * 0.10; base = cy + r * 0.45
    x0 = cx - (3 * bw + 2 * gap) / 2
    for (i = 0; i < 3; i++) {
      h = r * (0.36 + 0.27 * i)
      x = x0 + i * (bw + gap)
      printf "fill %s rectangle %.2f,%.2f %.2f,%.2f ", (i == 2 ? orange : olive), \
             x, base - h, x + bw, base
    }
  }'
}

# --- title banner, 794 x 286 ----------------------------------------------
convert -size "$(size 794 286)" xc:white "${SCALE[@]}" \
  -fill "$CREAM" -draw "$(rect 0 0 793 196)" \
  -fill "$CREAM_DEEP" -draw 'circle 700,70 700,200' \
  -fill "$CREAM" -draw 'circle 700,70 700,150' \
  -fill "$CREAM_DEEP" -draw 'circle 700,70 700,110' \
  -fill white -draw "$(rect 0 197 793 285)" \
  -fill "$OLIVE" -draw "$(rect 0 0 793 7)" \
  -fill "$ORANGE" -draw "$(rect 0 8 793 9)" \
  -fill "$OLIVE" -draw "$(rect 0 195 793 196)" \
  -fill "$OLIVE" -draw "$(rect 28 258 765 258)" \
  -draw "$(emblem 92 102 54)" \
  -font "$CN" -pointsize 52 -fill "$OLIVE_DARK" -stroke "$OLIVE_DARK" -strokewidth 1.4 \
  -annotate "$(at 176 112)" '基金对账单' \
  -stroke none -font "$SANS" -pointsize 22 -fill "$GREY" -kerning "$(px 1)" \
  -annotate "$(at 178 150)" 'Fund Account Statement' \
  -kerning 0 \
  -font "$CN" -pointsize 18 -fill "$INK" \
  -annotate "$(at 28 240)" '客户服务热线：' \
  -font "$SANS" -pointsize 18 -annotate "$(at 154 240)" '400-000-0000' \
  -font "$SANS" -pointsize 17 -fill "$GREY" \
  -gravity NorthEast -annotate "$(at 28 224)" 'www.example.com' -gravity NorthWest \
  miff:- | write_png banner.png

# --- logo strip, 794 x 76 ---------------------------------------------------
# The risk panel covers the top 7 pixels of this strip in the page footer, so
# nothing is drawn there.
convert -size "$(size 794 76)" xc:white "${SCALE[@]}" \
  -fill "$OLIVE" -draw "$(rect 28 12 765 13)" \
  -draw "$(emblem 52 45 22)" \
  -font "$CN" -pointsize 24 -fill "$OLIVE_DARK" -stroke "$OLIVE_DARK" -strokewidth 0.6 \
  -annotate "$(at 86 55)" '示例基金服务' \
  -stroke none -font "$SANS" -pointsize 14 -fill "$GREY" -kerning "$(px 0.5)" \
  -annotate "$(at 238 54)" 'Example Fund Services' \
  -kerning 0 -font "$SANS" -pointsize 14 -fill "$GREY" \
  -gravity NorthEast -annotate "$(at 28 40)" 'www.example.com' -gravity NorthWest \
  miff:- | write_png logo.png

# --- notice panels ------------------------------------------------------------
# notice_heading <title>: a heading with an olive marker and a rule under it.
notice_heading() {
  printf '%s\n' -fill "$OLIVE" -draw "$(rect 28 10 32 28)" -draw "$(rect 28 34 765 34)" \
    -font "$CN" -pointsize 18 -fill "$OLIVE_DARK" -stroke "$OLIVE_DARK" -strokewidth 0.5 \
    -annotate "$(at 40 26)" "$1" -stroke none
}
mapfile -t HEAD_IMPORTANT < <(notice_heading '重要提示')
mapfile -t HEAD_RISK < <(notice_heading '风险提示')

convert -size "$(size 794 99)" xc:white "${SCALE[@]}" "${HEAD_IMPORTANT[@]}" \
  -font "$CN" -pointsize 14 -fill "$INK" \
  -annotate "$(at 28 60)" '1. 本对账单仅供参考，如有疑问请致电客户服务热线。' \
  -annotate "$(at 28 84)" '2. 请妥善保管您的账户信息，切勿泄露给他人。' \
  miff:- | write_png notice-important.png

convert -size "$(size 794 122)" xc:white "${SCALE[@]}" "${HEAD_RISK[@]}" \
  -font "$CN" -pointsize 14 -fill "$INK" \
  -annotate "$(at 28 60)" '基金投资有风险，过往业绩不代表未来表现。投资者在投资前应认真阅读基金合同和招募说明书，' \
  -annotate "$(at 28 84)" '根据自身风险承受能力选择合适的产品。' \
  -annotate "$(at 28 108)" '本对账单所列份额及市值以登记机构确认结果为准。' \
  miff:- | write_png notice-risk.png

# --- section icons, 30 x 30 -------------------------------------------------
# Drawn at 240 x 240 and scaled down to 120 x 120, which keeps the small shapes smooth.
ICON_DISC="fill $ORANGE circle 120,120 120,3"

# Holdings: a stack of three coins.
coins=""
for i in 0 1 2; do
  cy=$((164 - i * 36))
  coins+="fill #c98a00 ellipse 120,$((cy + 14)) 62,22 0,360 "
  coins+="rectangle 58,$cy 182,$((cy + 14)) "
  coins+="fill #ffd54a stroke white stroke-width 6 ellipse 120,$cy 62,22 0,360 stroke none "
done
convert -size 240x240 xc:white -draw "$ICON_DISC" -draw "$coins" \
  -filter Triangle -resize "$(size 30 30)" \
  miff:- | write_png icon-holdings.png

# Transactions: a page with a folded corner and four lines of text.
convert -size 240x240 xc:white -draw "$ICON_DISC" \
  -fill white -draw 'polygon 72,46 140,46 170,76 170,194 72,194' \
  -fill '#f6c27a' -draw 'polygon 140,46 140,76 170,76' \
  -fill "$ORANGE" \
  -draw 'rectangle 88,92 154,102 rectangle 88,116 154,126 rectangle 88,140 154,150 rectangle 88,164 132,174' \
  -filter Triangle -resize "$(size 30 30)" \
  miff:- | write_png icon-transactions.png
