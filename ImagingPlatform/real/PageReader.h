#pragma once

// Reads every requested symbol of one page region: matrix symbols first,
// then linear ones frame by frame. Each symbol found is painted out of the
// working copy, so that later reads find the others and no physical symbol
// is reported twice.

#include "ImagingPlatform/real/Blobs.h"
#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/GrayImage.h"
#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/ReadSettings.h"
#include "ImagingPlatform/real/Symbology.h"
#include "ImagingPlatform/real/ZBarReader.h"
#include "ImagingPlatform/real/ZXingReader.h"

#include <vector>

namespace imaging {

class PageReader {
public:
    // `page` is the working copy of the search region; the reader paints on
    // it. `sourcePixels`, when larger than the page's, is the size of the
    // region it was reduced from, whose memory the read may count on.
    PageReader(GrayImage& page, const KindSet& kinds, const ReadSettings& settings, double sourcePixels = 0);

    // The symbols found, ordered top to bottom, then left to right.
    std::vector<Detection> Run();

private:
    struct Frame {
        double angle = 0;
        double scale = 1;
        uint32_t direction = 0;
    };

    struct Marks {
        size_t found = 0;
        size_t seen = 0;
        size_t masks = 0;
    };
    static constexpr size_t kNoFrame = static_cast<size_t>(-1);

    // Step 0 reads matrix symbols on the whole page; then each frame has a
    // ZBar step and a zxing step; the last step reads matrix symbols around
    // the dark blobs left. Steps run in a child process where that is possible.
    void RunSteps(size_t count);
    // Runs the steps in children: step 0 beside the steps after it when the
    // page likely holds no matrix symbol, else all in one. Returns the first
    // step still to run.
    size_t RunMatrixBesideLinear(size_t count);
    // A guess, quickly made from the page reduced kGuessReduction times,
    // whether the page-wide matrix read will find a symbol (and paint it
    // out): the steps after it then wait for it.
    static constexpr int kGuessReduction = 4;
    bool MatrixSymbolLikely() const;
    // Whether more than 1 / kMixedPageShare of the page is dark and as much
    // light.
    static constexpr size_t kMixedPageShare = 5;
    bool MixedAllOver() const;
    // The first thing a child does: its heap grown for the engines, unless
    // memory comes first.
    void ReserveChildHeap() const;
    // Steps `first` to `last` - 1 in a child, each step's findings sent on.
    void RunInThisChild(size_t first, size_t last, const SendMessage& send);
    // Takes in what a child sent for the steps from `next` on; returns the
    // first step still to run.
    size_t Absorb(const ChildOutcome& outcome, size_t next);
    void RunStep(size_t step);
    GrayImage& FrameAt(size_t index);
    // What a step added, as a message from the child, and its replay here.
    Marks Mark() const;
    std::string Delta(const Marks& marks) const;
    void Apply(const std::string& delta);

    MatrixReadOptions PageMatrixOptions() const;
    void ReadMatrixPage();
    void ReadMatrixTiles(const MatrixReadOptions& options, std::vector<Detection>& reads);
    void ReadMatrixRescaled(const MatrixReadOptions& options, std::vector<Detection>& reads);
    void ReadMatrixCandidates();
    void AddMatrixReads(const std::vector<Detection>& reads);
    void ReadCandidates(const std::vector<Blob>& blobs, const KindSet& kinds, bool hexagonal,
                        std::vector<Detection>& reads);
    void ReadFrameZXing(GrayImage& frame, const FrameMap& map);
    void ReadFrameZBar(GrayImage& frame, const FrameMap& map);
    // Measures, records and paints out a linear symbol; false when it was
    // seen before.
    bool Place(GrayImage& frame, const FrameMap& map, const Detection& read);
    // Notes a linear symbol as seen and adds it when wanted; false when it
    // was seen before.
    bool Record(const Detection& detection);
    // Reads, adds and paints out the add-on beside the EAN/UPC symbol in `box`.
    void PlaceAddOn(GrayImage& frame, const FrameMap& map, const Detection& read, const BoxD& box,
                    uint32_t direction);
    std::vector<Detection> Split(const GrayImage& frame, const ZBarSymbol& symbol) const;
    std::vector<Frame> Frames() const;

    bool Wanted(Kind kind, uint32_t direction) const;
    // Adds the detection unless the same symbol is known; false for a repeat.
    bool Add(Detection detection);
    // Paints a region of `frame` white, and the same region of the page.
    void Mask(GrayImage& frame, const FrameMap& map, const Quad& frameQuad);
    size_t LinearBudget() const;

    GrayImage& page_;
    KindSet kinds_;
    ReadSettings settings_;
    KindSet linearKinds_;  // linear and stacked kinds, as the engines report them
    bool addOns_ = false;
    bool invertedPass_ = false;
    int threshold_ = 128;
    size_t linearFound_ = 0;
    std::vector<Quad> masks_;
    std::vector<Detection> found_;
    std::vector<Detection> seen_;  // every linear symbol placed, wanted or not
    std::vector<Frame> frames_;
    size_t frameIndex_ = kNoFrame;  // the frame that frame_ (or the page) holds
    // Large pages, and pages of dark and light all over, are read with
    // fewer buffers at once: one child at a time that does not copy the
    // page, zxing-cpp binarizing the page itself for the page-wide matrix
    // read, no heap kept grown.
    bool memoryFirst_ = false;
    double sourcePixels_ = 0;
    GrayImage frame_;
    FrameMap frameMap_;
};

// Called before each step with its number; tests use it to make a step fail.
extern void (*g_stepHook)(size_t step);

// Whether two detections are one physical symbol: the same symbology (a
// stack counting as its row kind) and bytes, in regions that overlap, touch
// or continue one another.
bool SameSymbol(const Detection& a, const Detection& b);

// Whether `a` measures its symbol more completely than `b` does.
bool BetterMeasured(const Detection& a, const Detection& b);

// Keeps one detection per physical symbol, the best measured one.
void MergeRepeats(std::vector<Detection>& detections);

// Orders detections top to bottom, then left to right: symbols whose tops lie
// within half a symbol's height of each other share a row.
void OrderForReading(std::vector<Detection>& detections);

}  // namespace imaging
