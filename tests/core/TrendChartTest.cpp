/*
 * Checks a chart that draws one column of readings per call and whitens a gap column running 25
 * columns ahead of it. The fixture starts each test with a white 389 by 309 picture and no
 * readings, and the tests then set single slots and inspect pixels. A value passes through
 * TemperatureToY to become a row, PlotPoint sets that pixel if it lies in the picture, and
 * PlotReadings does this for the slots, then draws the gap and advances both columns. That order
 * matters when a value cannot be converted, because the error leaves before the gap and the
 * advance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/TrendChart.h"
#include "platform/Errors.h"

namespace kx70 {
namespace {

// With this height, a value v lands on row 309 - 50 - round(v), so 20 is on row 239. The expected
// rows below rest on it.
constexpr std::int32_t kDesignedWidth = 389;
constexpr std::int32_t kDesignedHeight = 309;

constexpr std::uint32_t kRed = 0xffff0000u;
constexpr std::uint32_t kBlue = 0xff0000ffu;

class TrendChartTest : public ::testing::Test {
protected:
    TrendChartTest() {
        chart.Init(kDesignedWidth, kDesignedHeight);
        // Every slot starts as absent, so a test sees only pixels of the slots it sets.
        readings.FReadings.fill(kNoReading);
    }

    bool ColumnIsWhite(std::int32_t column) const {
        for (std::int32_t row = 0; row < chart.FGraphHeight; ++row)
            if (chart.Bitmap().Pixel(column, row) != kWhite) return false;
        return true;
    }

    // Rows of the column that are not white.
    int DrawnPixelsIn(std::int32_t column) const {
        int drawn = 0;
        for (std::int32_t row = 0; row < chart.FGraphHeight; ++row)
            if (chart.Bitmap().Pixel(column, row) != kWhite) ++drawn;
        return drawn;
    }

    // Slots are numbered from 1 in Reading(), while FTraceColors is indexed from 0.
    TrendChart chart;
    ReadingSet readings;
};

TEST_F(TrendChartTest, InitGivesAWhitePictureOfTheGivenSizeAndTheStartingColumns) {
    EXPECT_EQ(chart.Bitmap().Width(), kDesignedWidth);
    EXPECT_EQ(chart.Bitmap().Height(), kDesignedHeight);
    EXPECT_EQ(chart.FGraphWidth, kDesignedWidth);
    EXPECT_EQ(chart.FGraphHeight, kDesignedHeight);
    EXPECT_EQ(chart.FGapLead, 25);
    EXPECT_EQ(chart.FPlotColumn, 0);
    EXPECT_EQ(chart.FGapColumn, 25);
    for (std::int32_t column = 0; column < kDesignedWidth; ++column) ASSERT_TRUE(ColumnIsWhite(column)) << column;
}

// The gap starts at column 25, so a picture needs at least 26 columns to contain it. Init stores
// the width even when it reports false.
TEST(TrendChartInit, ReportsAPictureTooNarrowForTheGap) {
    struct Case {
        std::int32_t width;
        bool wideEnough;
    };
    for (const Case c : {Case{0, false}, Case{25, false}, Case{26, true}, Case{kDesignedWidth, true}}) {
        TrendChart chart;
        EXPECT_EQ(chart.Init(c.width, kDesignedHeight), c.wideEnough) << c.width;
        EXPECT_EQ(chart.FGraphWidth, c.width);
    }
}

// ---- rows ----

struct RowCase {
    float value;
    std::int64_t row;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.value; }

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class TemperatureToYTest : public TrendChartTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(TemperatureToYTest, RoundsHalfToEvenAndCountsFromFiftyAboveTheBottom) {
    EXPECT_EQ(chart.TemperatureToY(GetParam().value), GetParam().row);
}

// Ties go to the even number: 21.5 and 22.5 both round to 22, giving 259 - 22 = 237, and -0.5 and
// 0.5 both give 259. Rows outside the picture are still returned, such as -1 for 259.5 and 309 for
// -49.5, so clipping is left to the drawing.
INSTANTIATE_TEST_SUITE_P(
    Rows, TemperatureToYTest,
    ::testing::Values(RowCase{21.5f, 237}, RowCase{22.5f, 237}, RowCase{22.4f, 237}, RowCase{22.6f, 236},
                      RowCase{-0.5f, 259}, RowCase{0.5f, 259}, RowCase{1.5f, 257}, RowCase{-1.5f, 261},
                      RowCase{259.0f, 0}, RowCase{259.5f, -1}, RowCase{-49.0f, 308}, RowCase{-49.5f, 309},
                      RowCase{-999.5f, 1259},
                      // Near the 32-bit limits the row itself leaves 32 bits; it must not wrap.
                      RowCase{-2147483648.0f, 2147483907LL}, RowCase{2147483520.0f, 259LL - 2147483520LL}));

class TemperatureToYInvalidTest : public TrendChartTest, public ::testing::WithParamInterface<float> {};

TEST_P(TemperatureToYInvalidTest, RaisesInvalidOperationWhenTheRoundedValueLeaves32Bits) {
    try {
        chart.TemperatureToY(GetParam());
        FAIL() << "no error for " << GetParam();
    } catch (const EInvalidOp& error) {
        EXPECT_STREQ(error.what(), "Invalid floating point operation");
    }
}

// 2147483648 is 2^31, one more than a signed 32-bit integer holds, and -2147483904 is the next
// float below -2^31. The limit -2^31 itself is still valid and stands among the rows above.
INSTANTIATE_TEST_SUITE_P(OutOfRange, TemperatureToYInvalidTest,
                         ::testing::Values(3e9f, 2147483648.0f, -2147483904.0f,
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN()));

// ---- one column ----

struct PlacementCase {
    float value;
    std::optional<std::int32_t> row;  // none: falls outside the picture
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.value; }

class PlacementTest : public TrendChartTest, public ::testing::WithParamInterface<PlacementCase> {};

// A lone reading must give exactly one pixel, so a wrongly clipped row can't turn up elsewhere in
// the column.
TEST_P(PlacementTest, FirstCallDrawsSlotOneInRedInColumnZeroOrNothing) {
    readings.Reading(1) = GetParam().value;
    chart.PlotReadings(readings);
    if (GetParam().row) {
        EXPECT_EQ(chart.Bitmap().Pixel(0, *GetParam().row), kRed);
        EXPECT_EQ(DrawnPixelsIn(0), 1);
    } else {
        EXPECT_TRUE(ColumnIsWhite(0));
    }
}

// 259 and -49 are the last values inside, on rows 0 and 308. The half steps beyond them round to
// 260 and -50 and fall just outside. -2147483648 converts without an error, so it must be clipped
// quietly.
INSTANTIATE_TEST_SUITE_P(Placement, PlacementTest,
                         ::testing::Values(PlacementCase{21.5f, 237}, PlacementCase{259.0f, 0},
                                           PlacementCase{259.5f, std::nullopt}, PlacementCase{260.0f, std::nullopt},
                                           PlacementCase{-49.0f, 308}, PlacementCase{-49.5f, std::nullopt},
                                           PlacementCase{-50.0f, std::nullopt},
                                           PlacementCase{-999.0f, std::nullopt},
                                           PlacementCase{-999.5f, std::nullopt},
                                           PlacementCase{-2147483648.0f, std::nullopt}));

struct SlotColourCase {
    int slot;
    std::uint32_t colour;
};

void PrintTo(const SlotColourCase& c, std::ostream* out) { *out << "slot " << c.slot; }

class SlotColourTest : public TrendChartTest, public ::testing::WithParamInterface<SlotColourCase> {};

// 100 lands on row 259 - 100 = 159, the same as 309 - 150. The other slots are absent and cannot
// cover the pixel.
TEST_P(SlotColourTest, EachSlotDrawsInItsColour) {
    readings.Reading(GetParam().slot) = 100.0f;
    chart.PlotReadings(readings);
    EXPECT_EQ(chart.FTraceColors[static_cast<std::size_t>(GetParam().slot - 1)], GetParam().colour);
    EXPECT_EQ(chart.Bitmap().Pixel(0, kDesignedHeight - 150), GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(Colours, SlotColourTest,
                         ::testing::Values(SlotColourCase{1, 0xffff0000u}, SlotColourCase{2, 0xff0000ffu},
                                           SlotColourCase{3, 0xff000000u}, SlotColourCase{4, 0xff808080u},
                                           SlotColourCase{5, 0xff808000u}, SlotColourCase{6, 0xff008000u},
                                           SlotColourCase{7, 0xff008080u}));

// Rows of the designed height, drawn into a bitmap tall enough to hold the rows of -999.0
// (1258) and -999.5 (1259), so that skipping one and not the other shows.
TEST(TrendChartNoReading, OnlyExactlyMinus999IsSkipped) {
    struct Case {
        float value;
        std::optional<std::int32_t> row;
    };
    for (const Case c : {Case{-999.0f, std::nullopt}, Case{-999.5f, 1259}, Case{-998.5f, 1257}}) {
        TrendChart chart;
        chart.Init(kDesignedWidth, 2000);
        // Row calculation uses this field, so setting it back keeps the usual rows while the
        // bitmap stays 2000 high. Values that normally fall outside then become visible.
        chart.FGraphHeight = kDesignedHeight;
        ReadingSet readings;
        readings.FReadings.fill(kNoReading);
        readings.Reading(1) = c.value;
        chart.PlotReadings(readings);
        int drawn = 0;
        // The bitmap's own height is scanned here, since FGraphHeight would stop long before row
        // 1257.
        for (std::int32_t row = 0; row < chart.Bitmap().Height(); ++row)
            if (chart.Bitmap().Pixel(0, row) != kWhite) ++drawn;
        EXPECT_EQ(drawn, c.row ? 1 : 0) << c.value;
        if (c.row) {
            EXPECT_EQ(chart.Bitmap().Pixel(0, *c.row), kRed) << c.value;
        }
    }
}

// Slots are drawn in ascending order, so slot 2 paints over slot 1 on row 239.
TEST_F(TrendChartTest, TheHigherSlotKeepsAPixelTwoSlotsShare) {
    readings.Reading(1) = 20.0f;
    readings.Reading(2) = 20.0f;
    chart.PlotReadings(readings);
    EXPECT_EQ(chart.Bitmap().Pixel(0, 239), kBlue);
    EXPECT_EQ(DrawnPixelsIn(0), 1);
}

// The columns test both edges and the largest index. The values 1e9 and -1e9 fit in 32 bits, so
// they convert without an error, to rows far above and far below the picture.
TEST_F(TrendChartTest, PlotPointOutsideThePictureIsNoError) {
    for (const std::int32_t column : {-1, kDesignedWidth, std::numeric_limits<std::int32_t>::max()}) {
        chart.PlotPoint(column, 1, 20.0f);
    }
    chart.PlotPoint(0, 1, 1e9f);
    chart.PlotPoint(0, 1, -1e9f);
    for (std::int32_t column = 0; column < kDesignedWidth; ++column) ASSERT_TRUE(ColumnIsWhite(column)) << column;
}

// ---- the gap ----

TEST_F(TrendChartTest, TheGapWhitensItsWholeColumn) {
    const std::int32_t ahead = chart.FGapColumn + 5;
    chart.PlotPoint(ahead, 1, 259.0f);  // top row
    chart.PlotPoint(ahead, 2, -49.0f);  // bottom row
    chart.PlotPoint(ahead, 3, 100.0f);
    // The gap starts at column 25 and moves one column per call: five calls whiten 25 to 29, and
    // the sixth reaches column 30. With no readings set, the calls draw nothing themselves.
    for (int call = 0; call < 5; ++call) chart.PlotReadings(readings);
    EXPECT_EQ(DrawnPixelsIn(ahead), 3) << "the gap has not reached the column yet";
    chart.PlotReadings(readings);
    EXPECT_TRUE(ColumnIsWhite(ahead));
}

// Both columns run from 0 to 389, one more than the last visible column 388, so a full cycle takes
// 390 calls. The gap starts at 25 and therefore wraps on call 390 - 25 = 365. PlotReadings returns
// true only on the call that takes the plot column back to 0.
TEST_F(TrendChartTest, ColumnsWrapAfterPassingOneBeyondTheRightEdge) {
    readings.Reading(1) = 20.0f;
    int gapWrapCall = 0;
    for (int call = 1; call <= 389; ++call) {
        ASSERT_FALSE(chart.PlotReadings(readings)) << "call " << call;
        if (chart.FGapColumn == 0 && gapWrapCall == 0) gapWrapCall = call;
    }
    EXPECT_EQ(chart.FPlotColumn, 389);
    EXPECT_EQ(gapWrapCall, 365);

    // Call 390 plots at column 389, outside the picture, and wraps. The gap has whitened columns 0
    // to 24 since its own wrap, which keeps it 25 ahead again.
    EXPECT_TRUE(chart.PlotReadings(readings));
    EXPECT_EQ(chart.FPlotColumn, 0);
    EXPECT_EQ(chart.FGapColumn, 25);
    // The newest column just right of the edge is not seen; the last visible ones remain
    // except where the gap passed.
    EXPECT_EQ(chart.Bitmap().Pixel(388, 239), kRed);
    EXPECT_TRUE(ColumnIsWhite(24));
}

TEST_F(TrendChartTest, AReadingBeyond32BitsEndsTheColumnWithNothingAdvanced) {
    const std::int32_t gapColumn = chart.FGapColumn;
    // A marker in the column the gap would whiten next; its survival shows that the gap step was
    // not reached.
    chart.PlotPoint(gapColumn, 1, 100.0f);
    readings.Reading(1) = 20.0f;
    // Slot 2 raises the error after slot 1 is drawn and before slot 3 is looked at, so one pixel
    // remains in column 0.
    readings.Reading(2) = 3e9f;
    readings.Reading(3) = 30.0f;

    try {
        chart.PlotReadings(readings);
        FAIL() << "no error";
    } catch (const EInvalidOp& error) {
        EXPECT_STREQ(error.what(), "Invalid floating point operation");
    }
    EXPECT_EQ(chart.FPlotColumn, 0);
    EXPECT_EQ(chart.FGapColumn, gapColumn);
    EXPECT_EQ(chart.Bitmap().Pixel(0, 239), kRed) << "the lower slot is drawn";
    EXPECT_EQ(DrawnPixelsIn(0), 1) << "the higher slot is not";
    EXPECT_EQ(DrawnPixelsIn(gapColumn), 1) << "the gap is not drawn";
}

}  // namespace
}  // namespace kx70
