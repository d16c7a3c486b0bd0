#include "ImagingPlatform/real/Findings.h"

#include "ImagingPlatform/real/SymbolMerge.h"

namespace imaging {

bool Findings::Add(Detection detection) {
    for (const Detection& known : found) {
        if (!SameSymbol(known, detection)) continue;
        // A better measurement of a known symbol, or another part of it, is
        // kept beside it for MergeRepeats; it is not a new symbol.
        if (BetterMeasured(detection, known) || PartOfSymbol(detection, known)) found.push_back(std::move(detection));
        return false;
    }
    found.push_back(std::move(detection));
    return true;
}

void PaintOut(GrayImage& page, GrayImage& frame, const FrameMap& map, const Quad& frameQuad, Findings& findings) {
    constexpr uint8_t kWhite = 255;
    frame.FillQuad(frameQuad, kWhite);
    const Quad pageQuad = map.ToPage(frameQuad);
    if (&frame != &page) page.FillQuad(pageQuad, kWhite);
    findings.masks.push_back(pageQuad);
}

}  // namespace imaging
