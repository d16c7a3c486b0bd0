#pragma once

// One physical symbol, one record: telling repeats of a symbol from other
// symbols, keeping the best measurement of each, and the reading order.

#include "ImagingPlatform/real/Detection.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace imaging {

// Whether two detections are one physical symbol: the same symbology (a
// stack counting as its row kind) and bytes, in regions that overlap, touch
// or continue one another, one inside the other's surround, or parts of one
// linear symbol.
bool SameSymbol(const Detection& a, const Detection& b);

// Whether `part` is another part of the linear symbol `known`: one above
// or below it over the same bars, cut off by glare or a fold.
bool PartOfSymbol(const Detection& part, const Detection& known);

// Whether `a` measures its symbol more completely than `b` does.
bool BetterMeasured(const Detection& a, const Detection& b);

// The indices 0 to `count` - 1 in groups that `joined` ties (a tie to a
// member of a group ties to all of it), each group in index order, the
// groups in the order of their first members.
std::vector<std::vector<size_t>> JoinedGroups(size_t count, const std::function<bool(size_t, size_t)>& joined);

// Keeps one detection per physical symbol, the best measured one.
void MergeRepeats(std::vector<Detection>& detections);

// Orders detections top to bottom, then left to right: symbols whose tops lie
// within half a symbol's height of each other share a row.
void OrderForReading(std::vector<Detection>& detections);

}  // namespace imaging
