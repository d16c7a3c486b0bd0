#include "ImagingPlatform/real/Binarizer.h"

#include "ImagingPlatform/real/Parallel.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace imaging {
namespace {

constexpr int kBlock = 8;
constexpr int kMinRange = 24;  // blocks of less contrast are taken as all light or all dark

struct BlockStats {
    uint16_t sum = 0;  // at most 64 * 255
    uint8_t min = 0, max = 0;
};

// A block's first pixel along one side: the last block of a side that is
// not a whole number of blocks ends at the image's edge.
int BlockStart(int block, int size) {
    return std::min(block * kBlock, size - kBlock);
}

// The block whose threshold a pixel takes: where the last block overlaps the
// one before it, the last one's.
int BlockOf(int pixel, int size, int blocks) {
    return pixel >= size - kBlock ? blocks - 1 : pixel / kBlock;
}

BlockStats StatsOf(const uint8_t* block, int stride) {
    unsigned sum = 0;
    uint8_t low = 255, high = 0;
    for (int y = 0; y < kBlock; ++y, block += stride) {
        for (int x = 0; x < kBlock; ++x) {
            sum += block[x];
            low = std::min(low, block[x]);
            high = std::max(high, block[x]);
        }
    }
    return {static_cast<uint16_t>(sum), low, high};
}

size_t Index(int bx, int by, int blocksX) {
    return static_cast<size_t>(by) * static_cast<size_t>(blocksX) + static_cast<size_t>(bx);
}

// The thresholds of a row of blocks: the mean black point of the 5 x 5
// blocks around each, moved inwards at the image's edges.
void BlockThresholds(const std::vector<uint8_t>& black, int blocksX, int blocksY, int by,
                     std::vector<uint8_t>& limits) {
    const int top = std::clamp(by, 2, blocksY - 3);
    for (int bx = 0; bx < blocksX; ++bx) {
        const int left = std::clamp(bx, 2, blocksX - 3);
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) sum += black[Index(left + dx, top + dy, blocksX)];
        }
        limits[static_cast<size_t>(bx)] = static_cast<uint8_t>(sum / 25);
    }
}

}  // namespace

GrayImage LocalAverageBinarized(const uint8_t* source, int stride, int width, int height) {
    if (width < kLocalAverageMinSide || height < kLocalAverageMinSide) throw std::invalid_argument("binarize");
    const int blocksX = (width + kBlock - 1) / kBlock;
    const int blocksY = (height + kBlock - 1) / kBlock;
    std::vector<BlockStats> stats(static_cast<size_t>(blocksX) * static_cast<size_t>(blocksY));
    constexpr int kBlockRowsPerPart = 8;
    ForEachPart(static_cast<size_t>((blocksY + kBlockRowsPerPart - 1) / kBlockRowsPerPart), [&](size_t part) {
        const int first = static_cast<int>(part) * kBlockRowsPerPart;
        for (int by = first; by < std::min(blocksY, first + kBlockRowsPerPart); ++by) {
            const uint8_t* row = source + static_cast<size_t>(BlockStart(by, height)) * static_cast<size_t>(stride);
            for (int bx = 0; bx < blocksX; ++bx) {
                stats[Index(bx, by, blocksX)] = StatsOf(row + BlockStart(bx, width), stride);
            }
        }
    });

    // Each block's black point; a block of low contrast takes its neighbours'
    // above and to the left where they are darker than its darkest pixel.
    std::vector<uint8_t> black(stats.size());
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            const BlockStats& s = stats[Index(bx, by, blocksX)];
            int point = s.sum >> 6;
            if (s.max - s.min <= kMinRange) {
                point = s.min / 2;
                if (by > 0 && bx > 0) {
                    const int above = black[Index(bx, by - 1, blocksX)];
                    const int left = black[Index(bx - 1, by, blocksX)];
                    const int corner = black[Index(bx - 1, by - 1, blocksX)];
                    const int neighbours = (above + 2 * left + corner) / 4;
                    if (s.min < neighbours) point = neighbours;
                }
            }
            black[Index(bx, by, blocksX)] = static_cast<uint8_t>(point);
        }
    }

    // Each pixel takes its block's threshold.
    GrayImage out = GrayImage::Unfilled(width, height);
    constexpr int kRowsPerPart = 64;
    ForEachPart(static_cast<size_t>((height + kRowsPerPart - 1) / kRowsPerPart), [&](size_t part) {
        std::vector<uint8_t> limits(static_cast<size_t>(blocksX));
        int limitsRow = -1;
        const int first = static_cast<int>(part) * kRowsPerPart;
        for (int y = first; y < std::min(height, first + kRowsPerPart); ++y) {
            const int by = BlockOf(y, height, blocksY);
            if (by != limitsRow) {
                BlockThresholds(black, blocksX, blocksY, by, limits);
                limitsRow = by;
            }
            const uint8_t* in = source + static_cast<size_t>(y) * static_cast<size_t>(stride);
            uint8_t* dst = out.Row(y);
            // Block by block, so that the last one, where it overlaps the
            // one before, has the last word.
            for (int bx = 0; bx < blocksX; ++bx) {
                const int x0 = BlockStart(bx, width);
                const uint8_t limit = limits[static_cast<size_t>(bx)];
                for (int x = x0; x < x0 + kBlock; ++x) dst[x] = in[x] <= limit ? 0 : 255;
            }
        }
    });
    return out;
}

}  // namespace imaging
