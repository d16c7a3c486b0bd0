#!/bin/sh
# Makes the fuzz targets' seed corpora again: zint renders of several
# symbologies (small scale), odd PNGs, pixel pages, job files and text in
# every source encoding. The seeds themselves are committed; run this only to
# change them, then look at the diff. Files named found-* are reproducers of
# faults that fuzzing found: this script never touches them.
# Needs zint, ImageMagick's convert and perl.
set -eu
cd "$(dirname "$0")"
seeds=seeds
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$seeds/page" "$seeds/pixels" "$seeds/job" "$seeds/text" fixtures

# zint renders at 2 pixels per module, as PNG pages and as pixel pages.
render() {  # name, zint type, data, extra options
    zint -b "$2" -d "$3" --scale=1 $4 -o "$tmp/$1.png" >/dev/null
}
render qr QRCODE "https://example.com/glyphward" "--quietzones"
render microqr MICROQR "GLYPH" "--quietzones"
render datamatrix DATAMATRIX "Glyphward 1.0" "--quietzones"
render aztec AZTEC "Glyphward" "--quietzones"
render pdf417 PDF417 "Glyphward PDF417" "--quietzones"
render maxicode MAXICODE "Glyphward MaxiCode" "--quietzones"
render code128 CODE128 "GLYPH-128" "--notext --quietzones --height=20"
render ean13 EANX "590123412345" "--notext --quietzones --height=20"
render code39 CODE39 "GLYPH39" "--notext --quietzones --height=20"
render i2of5 C25INTER "12345670" "--notext --quietzones --height=20"
render databar DBAR_OMN "0950110153001" "--notext --quietzones"
render databar-stacked DBAR_STK "0950110153001" "--quietzones"
render codabar CODABAR "A123456B" "--notext --quietzones --height=20"
for name in qr microqr datamatrix aztec pdf417 maxicode code128 ean13 code39 i2of5 databar databar-stacked; do
    convert "$tmp/$name.png" -colorspace Gray -strip "PNG8:$seeds/page/$name.png"
done

# Odd PNGs of the same QR page, and a few crafted ones.
convert "$tmp/qr.png" -colorspace Gray -depth 16 -define png:bit-depth=16 -define png:color-type=0 \
    -strip "$seeds/page/gray16.png"
convert "$tmp/qr.png" -colorspace Gray -interlace PNG -strip "$seeds/page/interlaced.png"
convert "$tmp/datamatrix.png" -transparent white -strip "PNG8:$seeds/page/palette-trns.png"
convert "$tmp/aztec.png" -alpha on -channel A -evaluate set 60% +channel -strip "PNG32:$seeds/page/rgba.png"
convert "$tmp/code128.png" -colorspace Gray -alpha on -strip "PNG:$seeds/page/gray-alpha.png"
convert "$tmp/ean13.png" -colorspace Gray -monochrome -depth 1 -strip "$seeds/page/gray1.png"
convert -size 1x1 xc:black -strip "$seeds/page/1x1.png"

perl - "$tmp/qr.png" "$seeds/page" <<'PERL'
use strict;
my ($source, $dir) = @ARGV;
my @table = map { my $c = $_; for (1 .. 8) { $c = $c & 1 ? 0xEDB88320 ^ ($c >> 1) : $c >> 1 } $c } 0 .. 255;
sub crc { my $c = 0xFFFFFFFF; $c = $table[($c ^ ord $_) & 0xFF] ^ ($c >> 8) for split //, $_[0]; $c ^ 0xFFFFFFFF }
sub chunk { my ($type, $body) = @_; pack('N', length $body) . $type . $body . pack('N', crc($type . $body)) }
sub put { my ($name, $bytes) = @_; open my $f, '>:raw', "$dir/$name" or die; print $f $bytes; close $f }
my $sig = "\x89PNG\r\n\x1a\n";
# A header whose size no page may have, and one at the pixel limit whose data stops at once.
put('huge-ihdr.png', $sig . chunk('IHDR', pack('NNCCCCC', 0x7FFFFFFF, 0x7FFFFFFF, 8, 0, 0, 0, 0))
    . chunk('IDAT', "\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01") . chunk('IEND', ''));
put('limit-ihdr-truncated.png', $sig . chunk('IHDR', pack('NNCCCCC', 16384, 16384, 8, 0, 0, 0, 0))
    . chunk('IDAT', "\x78\x01") . chunk('IEND', ''));
# The QR page with a damaged CRC on its header, and on its last data chunk.
open my $f, '<:raw', $source or die; local $/; my $png = <$f>; close $f;
my $bad = $png; substr($bad, 29, 1) = chr(ord(substr($bad, 29, 1)) ^ 0xFF);
put('bad-crc-ihdr.png', $bad);
my $at = rindex($png, 'IEND') - 8;  # last byte of the chunk before IEND
$bad = $png; substr($bad, $at, 1) = chr(ord(substr($bad, $at, 1)) ^ 0xFF);
put('bad-crc-idat.png', $bad);
PERL

# Pixel pages: a 13-byte header (width - 1, height - 1, options, rectangle)
# and the pixels, repeated to fill the page. Options 0x38: profile 0, the
# whole page, every direction.
pixels() {  # name, width, height, options, right, bottom, raw pixel file
    perl -e 'print pack("vvCVV", $ARGV[0] - 1, $ARGV[1] - 1, $ARGV[2], $ARGV[3], $ARGV[4])' \
        "$2" "$3" "$4" "$5" "$6" >"$seeds/pixels/$1.bin"
    cat "$7" >>"$seeds/pixels/$1.bin"
}
size() { identify -format "%w %h" "$1"; }
# A linear symbol needs one row: repeated, it makes the bars.
for name in code128 ean13 code39 i2of5 codabar databar; do
    set -- $(size "$tmp/$name.png")
    convert "$tmp/$name.png" -colorspace Gray -depth 8 -crop "${1}x1+0+$(($2 / 2))" gray:"$tmp/$name.row"
    pixels "$name" "$1" 40 56 0 0 "$tmp/$name.row"
done
set -- $(size "$tmp/code128.png")
pixels code128-exhaustive "$1" 40 59 0 0 "$tmp/code128.row"
pixels code128-vertical-only "$1" 40 16 0 0 "$tmp/code128.row"
pixels code128-wide-rect "$1" 40 60 2147483647 2147483647 "$tmp/code128.row"
for name in qr microqr datamatrix aztec pdf417 databar-stacked; do
    set -- $(size "$tmp/$name.png")
    convert "$tmp/$name.png" -colorspace Gray -depth 8 gray:"$tmp/$name.raw"
    pixels "$name" "$1" "$2" 56 0 0 "$tmp/$name.raw"
done
set -- $(size "$tmp/qr.png")
convert "$tmp/qr.png" -colorspace Gray -negate -depth 8 gray:"$tmp/qr-inverted.raw"
pixels qr-inverted-thorough "$1" "$2" 58 0 0 "$tmp/qr-inverted.raw"
pixels qr-small-rect "$1" "$2" 60 20 20 "$tmp/qr.raw"
printf '' >"$tmp/empty"
pixels white-1x1 1 1 56 0 0 "$tmp/empty"

# The page that the job seeds name: read whole by the job reader, never decoded.
cp "$seeds/page/1x1.png" fixtures/page.png

# Job files.
job() { printf '%s' "$2" >"$seeds/job/$1.json"; }
fixture=tests/fuzz/fixtures/page.png
job full '{
    "searchTypeGroups": 4294967295,
    "searchDirections": 7,
    "profile": 1,
    "outputFormat": 0,
    "width": 1320,
    "height": 860,
    "stride": 1320,
    "dpi": 300,
    "scalarW": "1.0",
    "scalarH": "1.0",
    "bitmapPath": "'$fixture'",
    "resultPath": "result.json"
}'
job required '{"width":1,"height":1,"stride":1,"dpi":1,"scalarW":"1","scalarH":"1","bitmapPath":"'$fixture'","resultPath":""}'
job options '{"searchTypeGroups":0,"searchDirections":0,"profile":7,"outputFormat":1,"width":2147483647,"height":2147483647,"stride":2147483647,"dpi":2147483647,"scalarW":" +2.5e-3","scalarH":".5","bitmapPath":"'$fixture'","resultPath":"r"}'
job duplicates '{"width":5,"width":-1,"height":8,"stride":8,"dpi":72,"scalarW":"1","scalarW":"x","scalarH":"1E2","bitmapPath":"'$fixture'","bitmapPath":"missing.png","resultPath":"r.json","extra":[1,{"a":null}]}'
job escapes '{"w\u0069dth":3,"height":3,"stride":3,"dpi":3,"scalarW":"3","scalarH":"3","bitmapPath":"tests\/fuzz\/fixtures\/page.png","resultPath":"caf\u00e9 \ud83d\ude00 \u0000.json","\u0000":"\u0000"}'
job wrong-types '{"searchTypeGroups":-1,"width":10.0,"height":"10","stride":null,"dpi":true,"scalarW":2.5,"scalarH":"1e999","bitmapPath":7,"resultPath":{}}'
job missing-image '{"width":1,"height":1,"stride":1,"dpi":1,"scalarW":"1","scalarH":"1","bitmapPath":"tests/fuzz/fixtures/none.png"}'
job not-an-object '[{"width":1}]'
job nested '{"a":[[[[[[[[[[[[[[[[{"b":[[[[[[[[]]]]]]]]}]]]]]]]]]]]]]]]],"width":1}'
printf '{"width":1,"height":1,"stride":1,"dpi":1,"scalarW":"1","scalarH":"1","bitmapPath":"%s","resultPath":"r"}\000trailing' \
    "$fixture" >"$seeds/job/nul-after-root.json"

# Text in every source encoding, and the forms the converters must reject.
text() { printf "$2" >"$seeds/text/$1.txt"; }
text ascii 'Glyphward 1.0 \\x41 path/to/page.png'
text latin1 'caf\351 na\357ve \377'
text windows1252 '\200 \202\203\204 \212\223\224\237 \201\215\217\220\235'
text pdfdoc '\030\031\032\033\034\035\036\037 \200\204\222\223\236 \240 \177\237\255'
text bom-utf16be '\376\377\000G\000l\000y\330\075\336\000'
text bom-utf16le '\377\376G\000l\000y\000\075\330\000\336'
text bom-utf8 '\357\273\277caf\303\251'
text utf16be '\000A\000B\330\075\336\000\000C'
text utf16be-lone-surrogates '\334\000\000A\330\000'
text utf8 'caf\303\251 \342\202\254 \360\237\230\200 \364\217\277\277'
text utf8-overlong '\300\200 \340\200\200 \360\200\200\200 \301\277 \360\215\240\200'
text utf8-invalid '\355\240\200 \364\220\200\200 \365\200\200\200 \370\210\200\200\200 \376\377 \200'
text utf8-cut-off 'ab\342\202'
text escaped-mixed 'C:\\x\\y \303\251 \377 \\x'
text nul-inside 'ab\000cd\303\251\000'
