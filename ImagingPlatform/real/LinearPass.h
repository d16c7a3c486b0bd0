#pragma once

// The linear pass over one frame: ZBar's scan, each place it read judged
// (ReadTrust.h) and the trusted reads placed; then zxing-cpp's reads, one
// symbol at a time, of what is left. Every symbol placed is measured
// (LinearMeasure.h), recorded, and painted out of the frame and the page.

#include "ImagingPlatform/real/Findings.h"
#include "ImagingPlatform/real/GrayImage.h"
#include "ImagingPlatform/real/ReadSettings.h"
#include "ImagingPlatform/real/Symbology.h"

#include <utility>
#include <vector>

namespace imaging {

class LinearPass {
public:
    // `kinds` are the kinds asked for; the pass paints on `page`.
    LinearPass(GrayImage& page, Findings& findings, const KindSet& kinds, const ReadSettings& settings);

    // The kinds the engines look for: the linear and stacked ones asked for,
    // and EAN/UPC where only their add-ons are.
    const KindSet& EngineKinds() const { return engineKinds_; }
    // Whether the page is the inverted one (read plainly).
    void SetInverted(bool inverted) {
        inverted_ = inverted;
        doubted_.clear();
    }
    // Whether the profile's budget of linear symbols is spent.
    bool BudgetSpent() const;

    // Whether a frame at the page's scale turned by `angle` saw a linear
    // symbol that it could not confirm: a read no second line confirmed, or
    // a place whose reads disagree.
    bool Doubted(double angle) const;

    void ReadWithZBar(GrayImage& frame, const FrameMap& map);
    void ReadWithZXing(GrayImage& frame, const FrameMap& map);

private:
    // Measures, records and paints out a linear symbol; false when it was
    // seen before.
    bool Place(GrayImage& frame, const FrameMap& map, const Detection& read);
    // Notes a linear symbol as seen and adds it when wanted; false when it
    // was seen before.
    bool Record(const Detection& detection);
    // Reads, adds and paints out the add-on beside the EAN/UPC symbol in `box`.
    void PlaceAddOn(GrayImage& frame, const FrameMap& map, const Detection& read, const BoxD& box,
                    uint32_t direction);
    bool Wanted(Kind kind, uint32_t direction) const;
    // Whether a read that one row of zxing-cpp's made is confirmed: by an
    // earlier such read of the same bars on another row, or by ZBar's
    // unconfirmed read of the place, or such a read on a frame turned the
    // same way (`bars` then spans both), or on a frame turned another way,
    // its row crossing this one over the same bars.
    bool ConfirmedElsewhere(const Detection& read, const FrameMap& map, const std::vector<Detection>& single,
                            BoxD& bars) const;

    GrayImage& page_;
    Findings& findings_;
    KindSet kinds_;
    ReadSettings settings_;
    KindSet engineKinds_;
    bool addOns_ = false;
    bool inverted_ = false;
    // ZBar's reads of this frame that no zxing-cpp row confirmed (nor
    // contradicted), for zxing-cpp's pass over the same frame.
    std::vector<Detection> unconfirmedZBar_;
    // zxing-cpp's reads that one row alone made, on the page, with the angle
    // of their frame.
    std::vector<std::pair<double, Detection>> singleOnPage_;
    // The angles of the frames at the page's scale that saw a symbol they
    // could not confirm.
    std::vector<double> doubted_;
    void Doubt(const FrameMap& map);
};

}  // namespace imaging
