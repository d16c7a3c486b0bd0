#pragma once

// Reads every requested symbol of one page region: matrix symbols first,
// then linear ones frame by frame. Each symbol found is painted out of the
// working copy, so that later reads find the others and no physical symbol
// is reported twice.

#include "ImagingPlatform/real/Blobs.h"
#include "ImagingPlatform/real/Detection.h"
#include "ImagingPlatform/real/Findings.h"
#include "ImagingPlatform/real/GrayImage.h"
#include "ImagingPlatform/real/Isolation.h"
#include "ImagingPlatform/real/LinearPass.h"
#include "ImagingPlatform/real/ReadSettings.h"
#include "ImagingPlatform/real/Symbology.h"
#include "ImagingPlatform/real/SymbolMerge.h"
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

    // A frame the linear readers scan: the page turned by `angle` degrees
    // and scaled by `scale`.
    struct Frame {
        double angle = 0;
        double scale = 1;
        uint32_t direction = 0;
        // Read only where a frame turned the same way at the page's scale
        // saw a linear symbol that it could not confirm.
        bool onDoubt = false;
    };
    // The frames of a `width` x `height` page for the kinds (those an
    // engine reads), in the first pass or the inverted page's.
    static std::vector<Frame> FramesFor(int width, int height, const KindSet& kinds, const ReadSettings& settings,
                                        bool inverted);

private:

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
    // first step still to run. A step whose child the host ended is run
    // once more, in a fresh child; ended so again, the read fails.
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
    std::vector<Frame> Frames() const;

    GrayImage& page_;
    KindSet kinds_;  // the kinds asked for that an engine reads
    ReadSettings settings_;
    Findings findings_;
    LinearPass linear_;
    bool invertedPass_ = false;
    int threshold_ = 128;
    std::vector<Frame> frames_;
    size_t frameIndex_ = kNoFrame;  // the frame that frame_ (or the page) holds
    size_t retried_ = kNoFrame;     // the step of this pass run once more
    // Large pages, and pages of dark and light all over, are read with
    // fewer buffers at once: one child at a time, zxing-cpp binarizing the
    // page itself for the page-wide matrix read, PDF417's quarter turns
    // read in a turned view, no heap kept grown.
    bool memoryFirst_ = false;
    double sourcePixels_ = 0;
    GrayImage frame_;
    FrameMap frameMap_;
};

// Called before each step with its number; tests use it to make a step fail.
extern void (*g_stepHook)(size_t step);

}  // namespace imaging
