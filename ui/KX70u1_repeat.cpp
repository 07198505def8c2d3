// Repeated reading: start and stop, the sampling intervals, the tick.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "ui/Controls.h"
#include "ui/KX70u1.h"

namespace kx70 {

namespace {

constexpr char kStartCaption[] = "Read Repeatedly";
constexpr char kStopCaption[] = "Stop Reading Repeatedly";

}  // namespace

void TKX70f1::buReadRepeatedlyClick() {
    if (Timer1->isActive())
        StopRepeatedReading();
    else
        StartRepeatedReading();
}

void TKX70f1::StartRepeatedReading() {
    if (buShowHideMemos->Caption() == "Hide Memos") buShowHideMemosClick();
    if (cbSaveTofile->isChecked()) OpenDataLog();
    Timer1->start();
    SetRunLocks(false);
    buReadRepeatedly->SetCaption(kStopCaption);
    // The first read comes at once, not one interval later.
    if (ReadTemperOnce()) PlotReadings();
}

void TKX70f1::StopRepeatedReading() {
    // A failed close ends the stop here: the timer runs on and the fields stay locked.
    CloseDataLog();
    Timer1->stop();
    SetRunLocks(true);
    buReadRepeatedly->SetCaption(kStartCaption);
}

// The fields and options that would change a run's course.
void TKX70f1::SetRunLocks(bool enabled) {
    QWidget* const locked[] = {IPAddress, IPPort, cbSaveTofile, cbFixedname, rbFastest,
                               rb20Sec,   rb40Sec, rb2Min,      rb5Min,      rb10min};
    for (QWidget* control : locked) control->setEnabled(enabled);
}

void TKX70f1::rbFastestClick() { Timer1->setInterval(2000); }
void TKX70f1::rb20SecClick() { Timer1->setInterval(20000); }
void TKX70f1::rb40SecClick() { Timer1->setInterval(40000); }
void TKX70f1::rb2MinClick() { Timer1->setInterval(120000); }
void TKX70f1::rb5MinClick() { Timer1->setInterval(300000); }
void TKX70f1::rb10minClick() { Timer1->setInterval(600000); }

void TKX70f1::Timer1Timer() {
    // A tick while the previous read still waits reads nothing and draws nothing.
    if (ReadTemperOnce()) PlotReadings();
}

}  // namespace kx70
