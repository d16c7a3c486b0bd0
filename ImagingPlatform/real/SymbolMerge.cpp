#include "ImagingPlatform/real/SymbolMerge.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace imaging {
namespace {

// The kind a symbol has whether it was seen as one row or as a stack.
Kind Family(Kind kind) {
    switch (kind) {
        case Kind::kDataBarStacked: return Kind::kDataBar;
        case Kind::kDataBarExpandedStacked: return Kind::kDataBarExpanded;
        default: return kind;
    }
}

// Whether two records hold one symbol's content: of one family, with the
// same bytes, a UPC-A being the EAN-13 of its digits after a leading 0.
bool SameContent(const Detection& a, const Detection& b) {
    if (Family(a.kind) == Family(b.kind)) return a.bytes == b.bytes;
    return SameSymbology(a.kind, b.kind) && AsEan13(a.kind, a.bytes) == AsEan13(b.kind, b.bytes);
}

double QuadArea(const Quad& q) {
    double twice = 0;
    for (size_t i = 0; i < 4; ++i) twice += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
    return std::fabs(twice) / 2;
}

bool HasSurround(const Detection& d) {
    return QuadArea(d.surround) > 0;
}

// A symbol's own axes: along its bars' reading direction and across it.
struct Axes {
    PointD origin, along, across;
    double width = 0, height = 0;
};

Axes AxesOf(const Quad& q) {
    Axes a;
    a.origin = q[0];
    a.width = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
    a.height = std::hypot(q[3].x - q[0].x, q[3].y - q[0].y);
    if (a.width > 0) a.along = {(q[1].x - q[0].x) / a.width, (q[1].y - q[0].y) / a.width};
    if (a.height > 0) a.across = {(q[3].x - q[0].x) / a.height, (q[3].y - q[0].y) / a.height};
    return a;
}

// Where `q` lies in `axes`: its range along and across.
BoxD InAxes(const Axes& axes, const Quad& q) {
    BoxD box{1e300, 1e300, -1e300, -1e300};
    for (const PointD& p : q) {
        const double dx = p.x - axes.origin.x, dy = p.y - axes.origin.y;
        const double u = dx * axes.along.x + dy * axes.along.y, v = dx * axes.across.x + dy * axes.across.y;
        box = {std::min(box.left, u), std::min(box.top, v), std::max(box.right, u), std::max(box.bottom, v)};
    }
    return box;
}

// Whether `b` lies over the same stretch of bars as `a`, above or below it.
bool OverSameBars(const Axes& axes, const BoxD& b) {
    return SameColumns(BoxD{0, 0, axes.width, 0}, b);
}

// Parts of one linear symbol that a band of glare or a fold cut across: one
// above the other over the same bars, each far shorter than the symbol is
// wide, nearer than half its width. Two printed symbols are taller than that.
bool PartsOfOne(const Detection& a, const Detection& b) {
    if (!HasSurround(a) || !HasSurround(b)) return false;
    const Axes axes = AxesOf(a.quad);
    const BoxD other = InAxes(axes, b.quad);
    const double gap = std::max(other.top - axes.height, -other.bottom);
    const double limit = 0.5 * axes.width;
    return OverSameBars(axes, other) && gap < limit && axes.height < limit && other.Height() < limit;
}

}  // namespace

bool PartOfSymbol(const Detection& part, const Detection& known) {
    return SameContent(part, known) && (PartsOfOne(part, known) || PartsOfOne(known, part));
}

bool SameSymbol(const Detection& a, const Detection& b) {
    if (!SameContent(a, b)) return false;
    const BoxD ba = BoundingBox(a.quad), bb = BoundingBox(b.quad);
    // Regions that overlap, touch or continue one another: apart by less
    // than a tenth of the smaller one's narrow side, far less than the quiet
    // zone that separates two printed symbols.
    const double narrow = std::min({ba.Width(), ba.Height(), bb.Width(), bb.Height()});
    const double reach = std::max(2.0, 0.1 * narrow);
    const double gapX = std::max(ba.left, bb.left) - std::min(ba.right, bb.right);
    const double gapY = std::max(ba.top, bb.top) - std::min(ba.bottom, bb.bottom);
    if (gapX <= reach && gapY <= reach) return true;
    return (HasSurround(a) && Contains(a.surround, Center(b.quad))) ||
           (HasSurround(b) && Contains(b.surround, Center(a.quad))) || PartsOfOne(a, b) || PartsOfOne(b, a);
}

bool BetterMeasured(const Detection& a, const Detection& b) {
    return QuadArea(a.quad) > QuadArea(b.quad);
}

std::vector<std::vector<size_t>> JoinedGroups(size_t count, const std::function<bool(size_t, size_t)>& joined) {
    std::vector<size_t> parent(count);
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&](size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (joined(i, j)) parent[root(i)] = root(j);
        }
    }
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> index(count, static_cast<size_t>(-1));
    for (size_t i = 0; i < count; ++i) {
        size_t& g = index[root(i)];
        if (g == static_cast<size_t>(-1)) {
            g = groups.size();
            groups.emplace_back();
        }
        groups[g].push_back(i);
    }
    return groups;
}

void MergeRepeats(std::vector<Detection>& detections) {
    // Repeats join into groups (a repeat of a repeat belongs too); each
    // group keeps its best measurement, in the place of its first member.
    const std::vector<std::vector<size_t>> groups = JoinedGroups(
        detections.size(), [&](size_t i, size_t j) { return SameSymbol(detections[i], detections[j]); });
    std::vector<Detection> merged;
    for (const std::vector<size_t>& group : groups) {
        size_t best = group.front();
        for (size_t i : group) {
            if (BetterMeasured(detections[i], detections[best])) best = i;
        }
        Detection kept = detections[best];
        // A UPC-A read as an EAN-13 with a leading 0 keeps its own name.
        for (size_t i : group) {
            if (detections[i].kind == Kind::kUpcA && kept.kind == Kind::kEan13) {
                kept.kind = Kind::kUpcA;
                kept.bytes = detections[i].bytes;
            }
        }
        // A linear symbol seen in parts spans them all, across its bars.
        if (HasSurround(kept)) {
            const Axes axes = AxesOf(kept.quad);
            BoxD span{0, 0, axes.width, axes.height};
            for (size_t i : group) {
                const BoxD part = InAxes(axes, detections[i].quad);
                if (i == best || !OverSameBars(axes, part)) continue;
                span.top = std::min(span.top, part.top);
                span.bottom = std::max(span.bottom, part.bottom);
            }
            const auto at = [&](double u, double v) {
                return PointD{axes.origin.x + u * axes.along.x + v * axes.across.x,
                              axes.origin.y + u * axes.along.y + v * axes.across.y};
            };
            // Only a part beyond the kept measurement moves its corners.
            if (span.top < 0 || span.bottom > axes.height) {
                kept.quad = {at(0, span.top), at(axes.width, span.top), at(axes.width, span.bottom),
                             at(0, span.bottom)};
            }
        }
        merged.push_back(std::move(kept));
    }
    detections.swap(merged);
}

void OrderForReading(std::vector<Detection>& detections) {
    struct Entry {
        BoxD box;
        size_t index;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < detections.size(); ++i) entries.push_back({BoundingBox(detections[i].quad), i});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.box.top < b.box.top;
    });
    std::vector<Detection> ordered;
    ordered.reserve(detections.size());
    for (size_t start = 0; start < entries.size();) {
        const double limit = entries[start].box.top + entries[start].box.Height() / 2;
        size_t end = start + 1;
        while (end < entries.size() && entries[end].box.top < limit) ++end;
        std::stable_sort(entries.begin() + static_cast<long>(start), entries.begin() + static_cast<long>(end),
                         [](const Entry& a, const Entry& b) { return a.box.left < b.box.left; });
        for (size_t i = start; i < end; ++i) ordered.push_back(std::move(detections[entries[i].index]));
        start = end;
    }
    detections.swap(ordered);
}

}  // namespace imaging
