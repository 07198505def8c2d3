// Start-up, shut-down and help.
#include <QLineEdit>
#include <QTimer>

#include "core/LongTime.h"
#include "fetch/AddressChecks.h"
#include "fetch/HttpCli.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/DisplayText.h"
#include "ui/HelpWindow.h"
#include "ui/KX70u1.h"
#include "ui/Maker.h"
#include "ui/TextPanel.h"

namespace kx70 {

namespace {

constexpr char kHelpFile[] = "KX70help.hlp";
// Milliseconds; holds until an interval button's handler sets another, the shortest of them 2000.
constexpr int kStartupReadInterval = 900;
constexpr std::int32_t kMemoWidth = 369;

// Lines end in a bare '\r', which QtMessageBoxes::Show turns into '\n'.
const char kStartupNotice[] =
    "Welcome. The program isn't perfect\r"
    "yet, but it's getting there. It works okay for\r"
    "doezens of readings, and then has trouble writing a\r"
    "scratchpad file. If you don't use the \"fastest\"\r"
    "read frequency, you may not see the problem. If you start the\r"
    "program with a command line parameter, and this\r"
    "message will be suppressed.\r\r\r\r";

const char kSaveToFileHelp[] =
    "This is a demo program. As such some\r"
    "shortcuts have been taken. One is\r"
    "the fact that only data captured during\r"
    "\"Read Repeatedly\" is written to the program's\r"
    "datafile. Another is that you get no choice of\r"
    "datafile name. It will be KX70<date/time>.txt\r"
    "and it will be in the same directory as the .exe file.\r"
    "\r"
    "If you tick \"Fixed filename\" the file will be saved\r"
    "as KX70Data.txt, and any old file of that name will be\r"
    "overwritten.\r"
    "\r"
    "If you start \"Read Repeatedly\" twice within the same minute,\r"
    "the first file of data will be overwritten.\r"
    "\r"
    "You may or MAY NOT get away with running two or more instances\r"
    " of the program at the same time... but you will have trouble\r"
    "if you try to save data from both the the same file!";

std::string ReleaseText() { return std::string(kMakerWebAddress) + ", 28 June 2005"; }

}  // namespace

// Brings the form to its idle state. Any command line parameter at all suppresses the notice,
// whatever it says.
void TKX70f1::FormCreate() {
    FShownOnce = false;
    application_.SetHelpFile(kHelpFile);
    Timer1->setInterval(kStartupReadInterval);
    if (seams_.commandLineParams == 0) application_.ShowNotice(kStartupNotice);
    // CloseDataLog goes by this flag, so closing the window before any run leaves FDataFile alone.
    FLogging = false;
    InitChart();
    SetMemosVisible(true);
    // StartRepeatedReading compares this caption with the same text to decide whether to hide the
    // memos, so the two strings must change together.
    buShowHideMemos->SetCaption("Hide Memos");
    // Must come before the address check below, which reads the field filled here.
    LoadSettings();
    // At start-up the address alone decides, whatever the port field's handler said.
    EnableReadButtons(IsValidIPAddress(FieldText(IPAddress)));
    FDisplayMemoWidth = kMemoWidth;
    FDocumentMemoWidth = kMemoWidth;
}

// A window can be shown more than once; the flag keeps a later showing from wiping the panel's
// read messages. The banner itself lasts until the first read, since ReadTemperOnce clears
// DisplayMemo.
void TKX70f1::FormShow() {
    if (FShownOnce) return;
    FShownOnce = true;
    DisplayMemo->Clear();
    AddDisplayLine(std::string("KX70, ") + kAuthors);
    AddDisplayLine("KX70, " + ReleaseText());
    setWindowTitle(DisplayText("QuelloryLogger, KX70, " + ReleaseText()));
    application_.SetTitle("KX70");
    AddDisplayLine("Using:");
    AddDisplayLine("   " + THttpCli::SocketBanner());
    AddDisplayLine("   " + THttpCli::ClientBanner());
    AddDisplayLine("    Winsock:");
    AddDisplayLine("        Version " + THttpCli::SocketVersion());
}

void TKX70f1::Timer2Timer() {
    // One reading of the clock serves all three fields, so they belong to the same instant; taken
    // separately, 9:59:59 could mix with 10:00:00.
    const LocalDateTime now = CurrentClock().Now();
    laTOD->SetCaption(FormatLongTime(seams_.locale, now.hour, now.minute, now.second));
}

void TKX70f1::buHelpClick() { HelpWindow::ShowContents(this); }

void TKX70f1::buSTFHelpClick() { application_.ShowNotice(kSaveToFileHelp); }

void TKX70f1::buQuitClick() {
    // The caption tells whether a run is on: StartRepeatedReading sets one that begins with
    // "Stop", and the click then ends the run. If closing the log fails, the error leaves before
    // close() and the window stays open; the log already counts as closed, so the next Quit gets
    // past that step.
    if (buReadRepeatedly->Caption().starts_with("Stop")) buReadRepeatedlyClick();
    close();
}

bool TKX70f1::FormCloseQuery() {
    // A failed close raises its error, which keeps the window open this once. Linux has
    // released the file all the same, so the log counts as closed: no later write meets a
    // dead descriptor, and the next attempt closes the window.
    CloseDataLog();
    return true;
}

// The address and port are read back from their fields, so those widgets must still exist when
// this runs.
void TKX70f1::FormDestroy() { SaveSettings(); }

}  // namespace kx70
