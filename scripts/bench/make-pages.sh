#!/bin/sh
# Renders the benchmark pages into $1: gray A4 pages at 300 dpi (2480x3508) with
# symbols drawn by zint, and, when $2 names a built blank-png, a blank
# 16000x16000 page (more pixels than ImageMagick's default policy allows).
# The blob pages hold random dark blocks of 4 x 4 pixels, 4000x4000 and A4:
# the matrix search's worst case, a crop read around every blob.
set -eu
out=$1
blankpng=${2:-}
mkdir -p "$out"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
z() { zint --quietzones "$@" >/dev/null; }

convert -size 2480x3508 xc:white -colorspace Gray "$out/blank-a4.png"

# Seven symbologies, one of each, spread over an invoice page
z -b QRCODE --scale=3 -d "https://example.com/invoice/2026/000123" -o "$t/qr.png"
z -b DATAMATRIX --scale=4 -d "LOT 4711 EXP 2027-12" -o "$t/dm.png"
z -b CODE128 --scale=2 --height=40 -d "SHIP-0042-7781" -o "$t/c128.png"
z -b EANX --scale=2 -d "400638133393" -o "$t/ean.png"
z -b PDF417 --scale=2 -d "Invoice 000123, total 1,234.56 EUR, due 2027-01-15" -o "$t/pdf.png"
z -b AZTEC --scale=3 -d "Ticket 88231" -o "$t/az.png"
z -b CODE39 --scale=2 --height=40 -d "PART-77A" -o "$t/c39.png"
convert -size 2480x3508 xc:white \
  "$t/qr.png" -geometry +1900+150 -composite \
  "$t/c128.png" -geometry +200+300 -composite \
  "$t/dm.png" -geometry +2000+3100 -composite \
  "$t/ean.png" -geometry +300+3000 -composite \
  "$t/pdf.png" -geometry +700+1800 -composite \
  "$t/az.png" -geometry +200+1200 -composite \
  "$t/c39.png" -geometry +1300+2600 -composite \
  -colorspace Gray -depth 8 "$out/invoice-a4.png"

# 24 different Code 128 labels in a 3 x 8 grid: the cost of many linear symbols on one page
set -- -size 2480x3508 xc:white
i=0
while [ "$i" -lt 24 ]; do
  z -b CODE128 --scale=2 --height=40 -d "PARCEL-$(printf %04d $((i * 37 + 1000)))" -o "$t/g$i.png"
  set -- "$@" "$t/g$i.png" -geometry "+$((150 + (i % 3) * 780))+$((200 + (i / 3) * 400))" -composite
  i=$((i + 1))
done
convert "$@" -colorspace Gray -depth 8 "$out/labels-a4.png"

convert -size 1000x1000 xc: -seed 7 +noise Random -colorspace Gray -threshold 60% -scale 400% -depth 8 \
  "$out/blobs-4k.png"
convert -size 620x877 xc: -seed 7 +noise Random -colorspace Gray -threshold 60% -scale 400% -depth 8 \
  "$out/blobs-a4.png"

if [ -n "$blankpng" ]; then
  "$blankpng" 16000 16000 "$out/huge-16k.png"
fi
