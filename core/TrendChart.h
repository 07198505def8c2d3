#pragma once
// The rolling strip chart: a white bitmap, one column of points per read, and a white gap
// running FGapLead columns ahead of the plot column, wiping the oldest points.
#include <array>
#include <cstdint>
#include <vector>

#include "core/ReadingSet.h"

namespace kx70 {

// 32-bit pixels 0xffRRGGBB, row by row. Its storage never moves once sized, so a picture
// widget can show it without copying.
class PixelBuffer {
public:
    void Resize(std::int32_t width, std::int32_t height);  // fills with white
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const;  // white outside
    void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t color);  // ignored outside
    const std::uint32_t* Data() const { return pixels_.data(); }

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

inline constexpr std::uint32_t kWhite = 0xffffffffu;

class TrendChart {
public:
    std::int32_t FGraphWidth = 0;
    std::int32_t FGraphHeight = 0;
    std::int32_t FGapLead = 0;
    std::int32_t FPlotColumn = 0;
    std::int32_t FGapColumn = 0;
    std::array<std::uint32_t, kSensorSlots> FTraceColors{};  // slot i is FTraceColors[i - 1]

    // Sizes and whitens the bitmap, resets the cursors and colours. Returns false when the
    // picture is too narrow for the gap (25 pixels or less); the chart works all the same.
    bool Init(std::int32_t width, std::int32_t height);

    // Row of a value: FGraphHeight - round-half-even(value) - 50, worked out in 64 bits so
    // that values near the 32-bit limits give a row far outside rather than a wrapped one.
    // Raises EInvalidOp when the rounded value does not fit a signed 32-bit integer.
    std::int64_t TemperatureToY(float value) const;

    void PlotPoint(std::int32_t column, int slot, float value);

    // Draws one column from the readings, the gap line, and advances both cursors.
    // Returns true when the plot column wrapped back to 0. On an error nothing advances.
    bool PlotReadings(const ReadingSet& readings);

    const PixelBuffer& Bitmap() const { return bitmap_; }

private:
    PixelBuffer bitmap_;
};

}  // namespace kx70
