#include "core/TrendChart.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/Errors.h"

namespace kx70 {

namespace {

constexpr std::int32_t kGapLead = 25;
constexpr std::int64_t kZeroRowAboveBottom = 50;

constexpr std::array<std::uint32_t, kSensorSlots> kTraceColors{
    0xffff0000u,  // red
    0xff0000ffu,  // blue
    0xff000000u,  // black
    0xff808080u,  // gray
    0xff808000u,  // olive
    0xff008000u,  // green
    0xff008080u,  // teal
};

// Nearest integer, an exact half going to the even neighbour, whatever the FPU's rounding
// mode. Raises EInvalidOp when the result does not fit a signed 32-bit integer.
std::int32_t RoundHalfEven(float value) {
    const double exact = value;  // every float is exact as a double, and so is exact - floor
    if (!std::isfinite(exact)) throw EInvalidOp();
    double rounded = std::floor(exact);
    const double fraction = exact - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        throw EInvalidOp();
    return static_cast<std::int32_t>(rounded);
}

// A column runs 0 .. width, one past the picture included, then starts again at 0.
bool Advance(std::int32_t& column, std::int32_t width) {
    ++column;
    if (column <= width) return false;
    column = 0;
    return true;
}

}  // namespace

void PixelBuffer::Resize(std::int32_t width, std::int32_t height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kWhite);
}

std::uint32_t PixelBuffer::Pixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kWhite;
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void PixelBuffer::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = color;
}

bool TrendChart::Init(std::int32_t width, std::int32_t height) {
    bitmap_.Resize(width, height);
    FGraphWidth = bitmap_.Width();
    FGraphHeight = bitmap_.Height();
    FGapLead = kGapLead;
    FPlotColumn = 0;
    FGapColumn = FGapLead;
    FTraceColors = kTraceColors;
    return FGraphWidth > FGapLead;
}

std::int64_t TrendChart::TemperatureToY(float value) const {
    return static_cast<std::int64_t>(FGraphHeight) - RoundHalfEven(value) - kZeroRowAboveBottom;
}

void TrendChart::PlotPoint(std::int32_t column, int slot, float value) {
    const std::int64_t row = TemperatureToY(value);
    if (row < 0 || row >= bitmap_.Height()) return;
    bitmap_.SetPixel(column, static_cast<std::int32_t>(row), FTraceColors[static_cast<std::size_t>(slot - 1)]);
}

bool TrendChart::PlotReadings(const ReadingSet& readings) {
    for (int slot = 1; slot <= kSensorSlots; ++slot) {
        if (readings.Reading(slot) != kNoReading) PlotPoint(FPlotColumn, slot, readings.Reading(slot));
    }
    for (std::int32_t row = 0; row < FGraphHeight; ++row) bitmap_.SetPixel(FGapColumn, row, kWhite);

    const bool plotWrapped = Advance(FPlotColumn, FGraphWidth);
    Advance(FGapColumn, FGraphWidth);
    return plotWrapped;
}

}  // namespace kx70
