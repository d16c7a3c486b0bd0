#!/bin/sh
# Renders examples/page.png again: seven symbols drawn by zint, composed by
# ImageMagick onto one white grayscale page of 1320 x 860 pixels.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

zint -b QRCODE     -d 'https://example.com/glyphward' --scale=4 -o "$work/qr.png"
zint -b DATAMATRIX -d 'Lot 7731/B'                    --scale=5 -o "$work/dm.png"
zint -b AZTEC      -d 'Aztec on the page'             --scale=5 -o "$work/az.png"
zint -b CODE128    -d 'GW-2024-0042'                  --scale=2 -o "$work/c128.png"
zint -b EANX       -d '590123412345'                  --scale=2 -o "$work/ean.png"
zint -b PDF417     -d 'Glyphward example page'        --scale=2 -o "$work/pdf.png"
zint -b CODE39     -d 'CODE39 TEST'                   --scale=2 -o "$work/c39.png"

convert -size 1320x860 xc:white \
    "$work/qr.png"   -geometry +60+60   -composite \
    "$work/dm.png"   -geometry +360+90  -composite \
    "$work/az.png"   -geometry +600+65  -composite \
    "$work/c128.png" -geometry +60+330  -composite \
    "$work/ean.png"  -geometry +780+330 -composite \
    "$work/pdf.png"  -geometry +60+640  -composite \
    "$work/c39.png"  -geometry +600+600 -composite \
    -colorspace Gray -strip \
    -define png:color-type=0 -define png:bit-depth=8 -define png:exclude-chunks=date,time \
    PNG:page.png
