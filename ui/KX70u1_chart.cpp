// The trend chart in Image1: set up once at creation, one column per repeated read.
#include <string>

#include "ui/Application.h"
#include "ui/ChartPicture.h"
#include "ui/Controls.h"
#include "ui/KX70u1.h"
#include "ui/Maker.h"

namespace kx70 {

void TKX70f1::InitChart() {
    const bool wideEnough = FChart.Init(Image1->width(), Image1->height());
    Image1->SetBitmap(&FChart.Bitmap());
    if (!wideEnough) Application().ShowNotice(std::string("fatal flaw. contact ") + kMakerWebAddress);
    // The sensor list doubles as the chart's legend.
    for (int slot = 1; slot <= kSensorSlots; ++slot)
        laSName[slot - 1]->SetFontColor(FChart.FTraceColors[static_cast<std::size_t>(slot - 1)]);
}

void TKX70f1::PlotReadings() {
    // The repaint comes later from the event loop, so it also shows the points a failing
    // reading left drawn.
    Image1->update();
    if (FChart.PlotReadings(FReadingSet))
        laGapMeaning->SetCaption("Data at left of gap is newest, at right, oldest.");
}

}  // namespace kx70
