#pragma once

// Which linear read the layer trusts at a place where ZBar read a symbol.
//
// A host acts on the bytes, so a read is reported only once it is
// confirmed, and a place where the reads disagree gives the read that the
// most scan lines confirm, or none:
//  - Each read of the place gets a vote from every scan line that decoded
//    it: ZBar's, as a share of the lines it scanned across the symbol, and
//    zxing-cpp's, read here on rows spread over the symbol and on the rows
//    ZBar decoded it on, as a share of those rows (an EAN/UPC row that does
//    not decode is read again as ZBar's bars alone, with quiet zones of
//    their own: digits stand in them, and a close-up cuts them short). Reads that differ only
//    where ZBar is known to lose something (an EAN-13 with a leading 0 for a
//    UPC-A, Code 128's extended characters without their high bit) count as
//    one read, in zxing-cpp's fuller form.
//  - Some reads get no vote: an EAN/UPC read by ZBar over other bars than
//    its symbology has (a misread from part of another symbol), GS1
//    DataBar data that does not parse as GS1 elements, a read that one
//    scan line alone made, and, beside a read with both halves decoded at
//    the place, ZBar's EAN/UPC read of which one half was decoded on one
//    line alone (joined to a half from elsewhere).
//  - The read with the most votes wins if it leads the next by a clear
//    margin, or if it is confirmed on its own (as below) and no rival is;
//    otherwise the place is disputed and reports nothing.
//  - A winner that both engines read is trusted; one that zxing-cpp alone
//    read on two rows or more is trusted. One that ZBar alone read is
//    trusted only where no rival at the place is confirmed on its own (by
//    zxing-cpp on two rows, or by ZBar as below), and, its lines counted as
//    the rows of the page they lie on (an enlarged frame's repeat them):
//     - an EAN-13, UPC-A or EAN-8, which ZBar decodes a half at a time and
//       joins to the other half it decoded last, once each half was decoded
//       where it stands on two rows at least (a line that decoded a half
//       ends at the symbol's end or at its middle, as its direction says,
//       told from the lines of every read of the place); the check digit
//       covers both halves;
//     - any other kind once it decoded at both ends of the symbol, on a
//       tenth of the lines across it at least, spread well apart over them
//       (a symbol leaning in the frame is crossed end to end on fewer rows
//       than it is tall: those rows count, LinearMeasure.h's RowsAcross).
//    Anything else is unconfirmed: zxing-cpp's own pass over the frame may
//    still read the place, trusting a read that a second row confirms, be it
//    a row of the same call, a row that decoded alone on an earlier call or
//    on another frame turned the same way, a row of a frame turned another
//    way that crosses it over the same bars, or ZBar's unconfirmed read of
//    the same bars (LinearPass.h), and not reporting another read of the
//    same symbology over the bars of a symbol placed before. Where a frame
//    at the page's scale leaves a read unconfirmed or a place disputed, a
//    small page is read again enlarged twice, turned the same way.
//  - Whichever engine read it, a read of a symbology whose symbols differ
//    in length is placed only where a row of the frame can cross the symbol
//    measured over its bars end to end: rows across a symbol leaning too far
//    for its length read part of it (LinearPass.cpp).

#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/GrayImage.h"
#include "ImagingPlatform/real/ZBarPlaces.h"
#include "ImagingPlatform/real/ZXingReader.h"

#include <vector>

namespace imaging {

// What the engines read at one place of a frame.
struct PlaceReads {
    BoxD symbol;                        // the symbol as measured in the frame
    double rowsAcross = 0;              // rows that cross it end to end (0: its height)
    std::vector<const ZBarPlace*> zbar;  // ZBar's places there, one per read
    int zbarRowStep = 1;                 // ZBar scanned every n-th row
    double scale = 1;                    // of the frame to the page
    std::vector<Detection> zxingRows;    // zxing-cpp's read of each sampled row that decoded
    int sampledRows = 0;
};

enum class Trust { kTrusted, kDisputed, kUnconfirmed };

struct Verdict {
    Trust trust = Trust::kUnconfirmed;
    Detection read;  // the read trusted (or, unconfirmed, ZBar's read): kind, bytes, its bars in the frame
};

// Rows of the symbol that zxing-cpp reads on their own to vote.
constexpr int kVotingRows = 16;

// Reads the sampled rows of `reads.symbol` with `reader` into `reads`.
void ReadVotingRows(const GrayImage& frame, const LinearReader& reader, PlaceReads& reads);

Verdict Judge(const GrayImage& frame, const PlaceReads& reads);

// Whether two reads are one read, ZBar's known losses allowed for.
bool SameRead(const Detection& a, const Detection& b);

// Whether the bytes can be what a symbol of the read's kind holds.
bool PlausibleBytes(const Detection& read);

// Whether the bars between x0 and x1 on the rows of `bars` number about as
// many as an EAN/UPC symbol of `kind` has (any count for other kinds).
bool PlausibleBars(const GrayImage& frame, Kind kind, const BoxD& bars);

}  // namespace imaging
