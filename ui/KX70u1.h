#pragma once
// The main window. Everything the program shows and keeps lives here, from start to end.
//
// One tick of repeated reading, from timer to chart:
//   Timer1Timer -> ReadTemperOnce: panels emptied, "./temper.xml" created, HttpCli2.Get()
//   (the GET runs a nested event loop; HttpCli2Command/HeaderData/DocData report progress)
//   -> clean-up: status line written, scratch file loaded into DocumentMemo -> ParseTemperDoc
//   fills the sensor labels and FReadings and, while FLogging, appends a line to FDataFile
//   -> back in the tick, PlotReadings draws one chart column and moves the gap.
//
// The class is split over several files by concern: KX70u1_layout (controls and panels),
// KX70u1_scan (document scanner glue), KX70u1_read (device read), KX70u1_repeat (repeated
// reading), KX70u1_log (data log), KX70u1_chart (trend chart), KX70u1_checks (address and
// port checks), KX70u1_settings (settings file), KX70u1_startup (start-up, shut-down, help).
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ReadingSet.h"
#include "core/TrendChart.h"
#include "platform/LockedFile.h"
#include "platform/Seams.h"

class QLineEdit;
class QCheckBox;
class QRadioButton;
class QFrame;
class QTimer;

namespace kx70 {

class KX70Application;
class TextLabel;
class CaptionButton;
class TextPanel;
class ChartPicture;
class RectShape;
class THttpCli;

struct WindowSeams {
    const Clock* clock = nullptr;  // the system clock when null
    LocaleSettings locale;
    int commandLineParams = 0;  // non-empty parameters the process was given
};

class TKX70f1 : public QWidget {
    Q_OBJECT

public:
    TKX70f1(KX70Application& application, WindowSeams seams, QWidget* parent = nullptr);
    ~TKX70f1() override;

    // Controls, named as designed.
    TextLabel* laIPAddrTxt = nullptr;
    QLineEdit* IPAddress = nullptr;
    TextLabel* laIPPortTxt = nullptr;
    QLineEdit* IPPort = nullptr;
    CaptionButton* buQuit = nullptr;
    CaptionButton* buReadTtures = nullptr;
    CaptionButton* buReadRepeatedly = nullptr;
    TextLabel* InfoLabel = nullptr;
    RectShape* Shape1 = nullptr;
    TextLabel* laSName[kSensorSlots] = {};      // laSName1 .. laSName7
    TextLabel* laLineToData[kSensorSlots] = {};  // laLineToData1 .. laLineToData7
    TextLabel* laTS[kSensorSlots] = {};          // laTS1 .. laTS7
    TextLabel* laTOD = nullptr;
    TextLabel* laGapMeaning = nullptr;
    ChartPicture* Image1 = nullptr;
    TextLabel* laHideMemosTxt = nullptr;
    TextPanel* DisplayMemo = nullptr;
    TextPanel* DocumentMemo = nullptr;
    CaptionButton* buSTFHelp = nullptr;
    CaptionButton* buHelp = nullptr;
    QCheckBox* cbSaveTofile = nullptr;
    QCheckBox* cbFixedname = nullptr;
    CaptionButton* buShowHideMemos = nullptr;
    QFrame* paFreqSelect = nullptr;
    TextLabel* laSampFreqTxt = nullptr;
    QRadioButton* rbFastest = nullptr;
    QRadioButton* rb20Sec = nullptr;
    QRadioButton* rb40Sec = nullptr;
    QRadioButton* rb2Min = nullptr;
    QRadioButton* rb5Min = nullptr;
    QRadioButton* rb10min = nullptr;
    TextLabel* laCredits1txt = nullptr;
    TextLabel* laCredits2txt = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    std::unique_ptr<THttpCli> HttpCli2;

    // State, all zero, false or empty at creation.
    bool FShownOnce = false;
    std::string FUnitSuffix;
    bool FMemosHidden = false;
    bool FLogging = false;
    std::uint8_t FDifferenceToTurnOn = 0;
    ReadingSet FReadingSet;
    std::int32_t FDisplayMemoWidth = 0;
    std::int32_t FDocumentMemoWidth = 0;
    TrendChart FChart;  // FGraphWidth, FGapLead, FPlotColumn, FGapColumn, FGraphHeight, FTraceColors
    LockedFile FDataFile;

    // Window events.
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();  // whether the window may close
    void FormDestroy();

    // Control events.
    void IPAddressChange();
    void IPPortChange();
    void buQuitClick();
    void buReadTturesClick();
    void buReadRepeatedlyClick();
    void buSTFHelpClick();
    void buHelpClick();
    void buShowHideMemosClick();
    void rbFastestClick();
    void rb20SecClick();
    void rb40SecClick();
    void rb2MinClick();
    void rb5MinClick();
    void rb10minClick();
    void Timer1Timer();
    void Timer2Timer();

    // HTTP client events.
    void HttpCli2Command(const std::string& line);
    void HttpCli2HeaderData();
    void HttpCli2DocData();
    void HttpCli2RequestDone();

    // Work.
    void AddDisplayLine(const std::string& text);
    void SetMemosVisible(bool show);
    void ParseTemperDoc();
    std::string MakeTimeStamp() const;
    void WriteDataLogLine(const std::string& line);
    // False when refused because another read is still waiting for its answer.
    bool ReadTemperOnce();
    void OpenDataLog();
    void CloseDataLog();
    void InitChart();
    void PlotReadings();
    void EnableReadButtons(bool enable);
    void LoadSettings();
    void SaveSettings();

    KX70Application& Application() { return application_; }
    const LocaleSettings& Locale() const { return seams_.locale; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void applyStacking();
    void connectHandlers();
    void StartRepeatedReading();
    void StopRepeatedReading();
    void SetRunLocks(bool enabled);
    const Clock& CurrentClock() const;

    KX70Application& application_;
    WindowSeams seams_;
    // The settings' bytes as read, written back unchanged while the field is not edited.
    std::string loadedAddress_;
    std::string loadedPort_;
    SystemClock systemClock_;
};

}  // namespace kx70
