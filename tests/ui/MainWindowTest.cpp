// The main window as designed: every control, the stacking and tab order, the text panels'
// lines, the message panel's cap, the show/hide toggle, and the scanner filling the list.
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>
#include <string>
#include <vector>

#include "core/TextLines.h"
#include "platform/Errors.h"
#include "support/WindowFixture.h"
#include "ui/ChartPicture.h"
#include "ui/Controls.h"
#include "ui/TextPanel.h"

using namespace kx70;
using kx70::test::WindowFixture;

namespace {

// One row of the expected design. It is plain data, so the same table can drive the geometry,
// caption and tab order tests.
struct DesignedControl {
    const char* name;
    QRect geometry;  // within the window, or within paFreqSelect for its controls
    const char* caption;
    bool enabled;
    int tabOrder;  // -1: not a tab stop
    int checked;   // -1: not a check or radio box
};

// The design, control by control.
const std::vector<DesignedControl>& Design() {
    // Built once and returned by reference. Row order matters to the tab order test: the radio
    // buttons share tab order 11, and their sequence in this table decides which is expected
    // first. Names must match the object names exactly, including mixed spellings such as
    // laLineToData1 and laLinetoData2.
    static const std::vector<DesignedControl> design = {
        {"laIPAddrTxt", {8, 10, 51, 13}, "IP Address", true, -1, -1},
        {"IPAddress", {64, 6, 97, 21}, "set with inifile", true, 0, -1},
        {"laIPPortTxt", {8, 38, 58, 13}, "TCP/IP Port", true, -1, -1},
        {"IPPort", {80, 34, 81, 21}, "80", true, 1, -1},
        {"buQuit", {528, 4, 67, 17}, "Quit", true, 2, -1},
        {"buReadTtures", {8, 64, 173, 25}, "&Read temper.xlm at IP addr once", false, 3, -1},
        {"buReadRepeatedly", {8, 96, 173, 25}, "Read Repeatedly", false, 6, -1},
        {"InfoLabel", {12, 124, 44, 13}, "InfoLabel", true, -1, -1},
        {"Shape1", {12, 152, 169, 145}, "", true, -1, -1},
        {"laSName1", {20, 156, 45, 13}, "Sensor 1:", true, -1, -1},
        {"laSName2", {20, 176, 71, 13}, "Tture sensor 2:", true, -1, -1},
        {"laSName3", {20, 195, 71, 13}, "Tture sensor 3:", true, -1, -1},
        {"laSName4", {20, 215, 71, 13}, "Tture sensor 4:", true, -1, -1},
        {"laSName5", {20, 235, 71, 13}, "Tture sensor 5:", true, -1, -1},
        {"laSName6", {20, 254, 71, 13}, "Tture sensor 6:", true, -1, -1},
        {"laSName7", {20, 274, 71, 13}, "Tture sensor 7:", true, -1, -1},
        {"laLineToData1", {70, 156, 60, 13}, "- - - - - - - - - - ", true, -1, -1},
        {"laLinetoData2", {70, 176, 60, 13}, "- - - - - - - - - - ", true, -1, -1},
        {"laLinetoData3", {70, 196, 60, 13}, "- - - - - - - - - - ", true, -1, -1},
        {"laLineToData4", {70, 216, 60, 13}, "- - - - - - - - - - ", true, -1, -1},
        {"laLineToData5", {70, 236, 60, 13}, "- - - - - - - - - - ", true, -1, -1},
        {"laLineToData6", {70, 256, 60, 13}, "- - - - - - - - - - ", true, -1, -1},
        {"laLineToData7", {70, 272, 60, 13}, "- - - - - - - - - - ", true, -1, -1},
        {"laTS1", {123, 156, 48, 13}, "", true, -1, -1},
        {"laTS2", {123, 176, 48, 13}, "", true, -1, -1},
        {"laTS3", {123, 195, 48, 13}, "", true, -1, -1},
        {"laTS4", {123, 215, 48, 13}, "", true, -1, -1},
        {"laTS5", {123, 235, 48, 13}, "", true, -1, -1},
        {"laTS6", {123, 254, 48, 13}, "", true, -1, -1},
        {"laTS7", {123, 274, 48, 13}, "", true, -1, -1},
        {"laTOD", {188, 8, 42, 13}, "00:00:00", true, -1, -1},
        {"laGapMeaning", {260, 8, 261, 13}, "Welcome to QuelloryLog- KX70", true, -1, -1},
        {"Image1", {188, 28, 389, 309}, "", true, -1, -1},
        {"laHideMemosTxt", {272, 40, 200, 20}, "Hide Memos to Show Graph", true, -1, -1},
        {"DisplayMemo", {196, 76, 369, 117}, "DisplayMemo", true, 4, -1},
        {"DocumentMemo", {196, 196, 369, 137}, "", true, 5, -1},
        {"buSTFHelp", {12, 304, 117, 25}, "Help on Save To File", true, 9, -1},
        {"buHelp", {136, 304, 45, 25}, "Help", true, 12, -1},
        {"cbSaveTofile", {12, 336, 97, 17}, "Save data to file", true, 8, 1},
        {"cbFixedname", {12, 356, 97, 17}, "Fixed filename", true, 10, 0},
        {"buShowHideMemos", {112, 352, 75, 25}, "buShowHideMemos", true, 7, -1},
        {"paFreqSelect", {200, 340, 369, 45}, "", true, 11, -1},
        {"laSampFreqTxt", {72, 8, 195, 13}, "Sampling Frequency on Repeated Reads", true, -1, -1},
        {"rbFastest", {4, 24, 57, 17}, "Fastest", true, 11, 1},
        {"rb20Sec", {65, 24, 61, 17}, "20 Sec", true, 11, 0},
        {"rb40Sec", {130, 24, 61, 17}, "40 Sec", true, 11, 0},
        {"rb2Min", {190, 24, 53, 17}, "2 Min", true, 11, 0},
        {"rb5Min", {247, 24, 57, 17}, "5 Min", true, 11, 0},
        {"rb10min", {304, 24, 61, 17}, "10 Min", true, 11, 0},
    };
    return design;
}

// What a control shows, as bytes: a caption, a field's text, or a panel's lines.
std::string CaptionOf(QWidget* control) {
    // The casts run from specific to general. Labels and caption buttons answer with their own
    // stored bytes, and only buttons not caught there, such as check and radio boxes, fall through
    // to text().
    if (auto* label = qobject_cast<TextLabel*>(control)) return label->Caption();
    if (auto* button = qobject_cast<CaptionButton*>(control)) return button->Caption();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdString();
    if (auto* box = qobject_cast<QAbstractButton*>(control)) return box->text().toStdString();
    if (auto* panel = qobject_cast<TextPanel*>(control)) {
        std::string lines;
        for (std::int32_t i = 0; i < panel->Lines().Count(); ++i) lines += std::string(panel->Lines().Line(i)) + "|";
        // Cuts the last separator: lines "a" and "b" build "a|b|" and return "a|b". A panel with
        // one empty line gives the same empty result as one with no lines, so the line count is
        // checked separately in windowAsDesigned.
        return lines.empty() ? lines : lines.substr(0, lines.size() - 1);
    }
    // Widgets that carry no text, such as Shape1, end here and match the empty caption in the
    // table.
    return {};
}

// Reads the panel's line model, not the widget. The lines are copied into strings, so the result
// stays valid after the panel is reloaded or changed.
std::vector<std::string> PanelLines(TextPanel& panel) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < panel.Lines().Count(); ++i) lines.emplace_back(panel.Lines().Line(i));
    return lines;
}

// The lines as the widget shows them, one block per line.
std::vector<std::string> ShownLines(const TextPanel& panel) {
    std::vector<std::string> lines;
    for (const QString& line : panel.toPlainText().split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
    // Text ending in a break splits into one extra empty piece: "typed\nadded\n" gives three.
    // Dropping it makes the result comparable with PanelLines. Only one piece is dropped, so empty
    // lines further up are kept.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Shows the panels at their saved widths, as start-up leaves them.
void ShowPanelsAsStarted(TKX70f1& window) {
    // Both saved widths are 0 in a new window, so they have to be stored before the panels are
    // made visible. 369 is the width of both panels in the design.
    window.FDisplayMemoWidth = 369;
    window.FDocumentMemoWidth = 369;
    window.buShowHideMemos->SetCaption("Hide Memos");
    window.SetMemosVisible(true);
}

}  // namespace

// Each test builds its own WindowFixture and the class holds no data, so tests can be added,
// removed or reordered freely. Qt Test pairs a slot with its table by the _data suffix; renaming
// one without the other leaves the test with no rows to fetch.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void controlAsDesigned_data();
    void controlAsDesigned();
    void windowAsDesigned();
    void whiteLabelsAndAlignment();
    void captionFitsItsControl_data();
    void captionFitsItsControl();
    void autoSizeFollowsCaption_data();
    void autoSizeFollowsCaption();
    void stackingOrder();
    void tabOrder();
    void stateZeroAtCreation();
    void messagePanelKeepsLast201Lines();
    void newestLineInView();
    void hiddenPanelsStayHiddenOnAppend();
    void toggleTwiceHidesThenShows();
    void documentLinesSameWhenHidden();
    void typedTextBecomesLines();
    void panelAppendAfterTypedLineWithoutBreak();
    void loadFailureLeavesPanel();
    void scanFillsSensorList();
    void laterScanEmptiesNamesItDidNotReach();
};

void MainWindowTest::controlAsDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked");
    // One row per control, named after it, so a failure report points at the control. The tab
    // order is left out here because it only means something across the whole window, where
    // tabOrder() checks it.
    for (const DesignedControl& control : Design())
        QTest::newRow(control.name) << QString::fromUtf8(control.name) << control.geometry
                                    << QString::fromUtf8(control.caption) << control.enabled << control.checked;
}

void MainWindowTest::controlAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(int, checked);

    WindowFixture fixture;
    // findChild searches all levels, so the radio buttons inside paFreqSelect are found too. Their
    // geometry is relative to that panel, as in the table.
    auto* control = fixture.Window().findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // Labels fit their caption in the window's font, as the design's labels fitted theirs.
    auto* label = qobject_cast<TextLabel*>(control);
    // Only the value labels and the gap caption have a fixed size. The other labels resize to
    // their text, and that size depends on the font installed.
    const bool fitted = label != nullptr && !name.startsWith(QStringLiteral("laTS")) && name != QStringLiteral("laGapMeaning");
    if (fitted) {
        // For these labels only the position comes from the table. laIPAddrTxt must sit at (8,
        // 10), but its designed 51 by 13 is not compared; the size must equal the label's own size
        // hint.
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->size(), control->sizeHint());
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
    QCOMPARE(QString::fromStdString(CaptionOf(control)), caption);
    QCOMPARE(control->isEnabled(), enabled);
    // isHidden tells whether a control was hidden explicitly. isVisible would be false for every
    // control here, because the window is never shown.
    QVERIFY(!control->isHidden());
    if (checked >= 0) QCOMPARE(qobject_cast<QAbstractButton*>(control)->isChecked(), checked == 1);
}

void MainWindowTest::windowAsDesigned() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    QCOMPARE(window.objectName(), QStringLiteral("KX70f1"));
    QCOMPARE(window.windowTitle(), QStringLiteral("KX70f1"));
    QCOMPARE(window.pos(), QPoint(56, 65));
    QCOMPARE(window.size(), QSize(596, 466));
    QCOMPARE(window.font().pointSize(), 8);
    QCOMPARE(window.laHideMemosTxt->font().pointSize(), 12);
    QVERIFY(window.Image1 != nullptr);
    QVERIFY(window.HttpCli2 != nullptr);
    // QLineEdit limits its text to 32767 characters by default, so this holds only if the limit
    // was raised explicitly.
    QCOMPARE(window.IPAddress->maxLength(), INT_MAX);
    QCOMPARE(window.IPPort->maxLength(), INT_MAX);

    // Timer1 must be idle until something starts it, while Timer2 already ticks once a second in a
    // window that was never shown.
    QVERIFY(!window.Timer1->isActive());
    QCOMPARE(window.Timer1->interval(), 9999);
    QVERIFY(window.Timer2->isActive());
    QCOMPARE(window.Timer2->interval(), 1000);
    QVERIFY(!window.Timer2->isSingleShot());

    for (TextPanel* panel : {window.DisplayMemo, window.DocumentMemo}) {
        QCOMPARE(panel->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(panel->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(panel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The panels accept typing, which the tests on typed text depend on.
        QVERIFY(!panel->isReadOnly());
    }
    // The document panel starts with one empty line, not with none. Its empty caption in the
    // design table cannot tell these two apart.
    QCOMPARE(window.DisplayMemo->Lines().Count(), 1);
    QCOMPARE(window.DocumentMemo->Lines().Count(), 1);
}

// The width a control leaves its caption, as its style lays it out.
static int CaptionRoom(QWidget* control) {
    // Push button contents are the default; check and radio boxes replace it because their style
    // also reserves space for the indicator, which the caption cannot use.
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(control) != nullptr) contents = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(control) != nullptr) contents = QStyle::SE_RadioButtonContents;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QStyleOptionButton option;
        // Fills in the rectangle, font metrics and state from the real button. The style computes
        // its answer from these, so without them the width would not belong to this control.
        option.initFrom(button);
        option.text = button->text();
        return button->style()->subElementRect(contents, &option, button).width();
    }
    // Labels have no such style element. Their room is the area inside the margins.
    return control->contentsRect().width();
}

void MainWindowTest::captionFitsItsControl_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    for (const DesignedControl& control : Design()) {
        const QString name = QString::fromUtf8(control.name);
        // The prefixes select the controls that draw a caption. Value labels also start with "la",
        // but their captions are empty in the design and the condition below drops them.
        const bool showsCaption = name.startsWith("la") || name.startsWith("bu") || name.startsWith("cb") || name.startsWith("rb");
        // The toggle's design caption is its name, replaced before the window first shows.
        const bool replacedAtStart = name == "buShowHideMemos";
        if (showsCaption && !replacedAtStart && *control.caption != '\0')
            QTest::newRow(control.name) << name << QString::fromUtf8(control.caption);
    }
    // These captions appear only while the program runs, so the design table lacks them. They are
    // longer than or different from the designed ones and must fit the same control. The words
    // after the comma keep the row names distinct.
    QTest::newRow("laGapMeaning, explaining") << "laGapMeaning" << "Data at left of gap is newest, at right, oldest.";
    QTest::newRow("buReadRepeatedly, running") << "buReadRepeatedly" << "Stop Reading Repeatedly";
    QTest::newRow("buShowHideMemos, hiding") << "buShowHideMemos" << "Hide Memos";
    QTest::newRow("buShowHideMemos, showing") << "buShowHideMemos" << "Show Memos";
}

void MainWindowTest::captionFitsItsControl() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    auto* control = window.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // Labels and caption buttons are given the row's text, which is how the run-time captions get
    // tested. Check and radio boxes keep their own, and the comparison below confirms that it is
    // the one being measured.
    if (auto* label = qobject_cast<TextLabel*>(control)) label->SetCaption(caption.toStdString());
    if (auto* button = qobject_cast<CaptionButton*>(control)) button->SetCaption(caption.toStdString());
    if (auto* box = qobject_cast<QAbstractButton*>(control)) QCOMPARE(box->text(), caption);
    window.show();
    // Measuring waits until the window is on screen, because styles and fonts may settle only when
    // a widget is first shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // With TextShowMnemonic an ampersand marks a shortcut and takes no width, so "&Read" is
    // measured as "Read", the way the button draws it.
    const int captionWidth = QFontMetrics(control->font()).size(Qt::TextShowMnemonic, caption).width();
    const int room = CaptionRoom(control);
    QVERIFY2(captionWidth <= room, qPrintable(QStringLiteral("%1 px of caption in %2 px").arg(captionWidth).arg(room)));
}

void MainWindowTest::whiteLabelsAndAlignment() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    // Collects each label that should have a white background: the hint over the graph and, for
    // each slot, the name, the dashes and the value.
    std::vector<TextLabel*> white = {window.laHideMemosTxt};
    for (int i = 0; i < kSensorSlots; ++i) white.insert(white.end(), {window.laSName[i], window.laLineToData[i], window.laTS[i]});
    for (TextLabel* label : white) {
        // The palette colour alone paints nothing. A label fills its background only with
        // autoFillBackground on, so both are checked.
        QVERIFY2(label->autoFillBackground(), qPrintable(label->objectName()));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::white));
    }
    for (TextLabel* label : {window.laIPAddrTxt, window.InfoLabel, window.laTOD, window.laGapMeaning})
        QVERIFY2(!label->autoFillBackground(), qPrintable(label->objectName()));
    QCOMPARE(window.laHideMemosTxt->palette().color(QPalette::WindowText), QColor(Qt::black));
    // Tests a single bit, since the alignment also carries a vertical flag and would not equal
    // AlignRight by itself.
    for (TextLabel* value : window.laTS) QVERIFY(value->alignment() & Qt::AlignRight);
    QVERIFY(window.laGapMeaning->alignment() & Qt::AlignHCenter);
    // QLabel guesses the format by default and would render text that looks like markup. Sensor
    // names come from a fetched document, so the labels must show them literally.
    for (QLabel* label : window.findChildren<QLabel*>()) QCOMPARE(label->textFormat(), Qt::PlainText);
}

void MainWindowTest::autoSizeFollowsCaption_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fixedSize");
    // These labels resize with their text. laCredits2txt is not in the design table, so its
    // resizing is tested only here.
    for (const char* name : {"laIPAddrTxt", "InfoLabel", "laSName1", "laSName7", "laTOD", "laHideMemosTxt", "laSampFreqTxt",
                             "laCredits2txt"})
        QTest::newRow(name) << QString::fromUtf8(name) << false;
    // These keep their size whatever they show. The value labels are right-aligned and the gap
    // caption is centred, so a changing size would shift the text.
    for (const char* name : {"laTS1", "laTS7", "laGapMeaning"}) QTest::newRow(name) << QString::fromUtf8(name) << true;
}

void MainWindowTest::autoSizeFollowsCaption() {
    QFETCH(QString, name);
    QFETCH(bool, fixedSize);
    WindowFixture fixture;
    auto* label = fixture.Window().findChild<TextLabel*>(name);
    QVERIFY(label != nullptr);
    const QRect before = label->geometry();

    // A hundred wide letters outgrow each designed caption, so a label that follows its text has
    // to become wider.
    label->SetCaption(std::string(100, 'W'));
    // The top left corner is the anchor: a label grows to the right and downwards, never around
    // its centre.
    QCOMPARE(label->pos(), before.topLeft());
    if (fixedSize) {
        QCOMPARE(label->size(), before.size());
    } else {
        QCOMPARE(label->size(), label->sizeHint());
        // Guards the comparison above, which would also hold if neither the size nor the hint had
        // changed.
        QVERIFY(label->width() > before.width());
    }
}

void MainWindowTest::stackingOrder() {
    WindowFixture fixture;
    // The expected order from the bottom up. Shape1 comes first because its rectangle lies under
    // the sensor labels; stacked higher, it would cover them. The dashes come before the values
    // and names, so these stay readable where they overlap: laLineToData1 reaches x = 130 while
    // laTS1 starts at 123.
    std::vector<std::string> painted = {"Shape1"};
    for (const char* leader : {"laLineToData1", "laLinetoData2", "laLinetoData3", "laLineToData4", "laLineToData5",
                               "laLineToData6", "laLineToData7"})
        painted.emplace_back(leader);
    for (const char* name : {"laIPAddrTxt", "laIPPortTxt", "laCredits1txt", "laCredits2txt", "Image1", "laGapMeaning",
                             "laTOD", "laHideMemosTxt", "InfoLabel"})
        painted.emplace_back(name);
    for (int slot = 1; slot <= kSensorSlots; ++slot) painted.push_back("laTS" + std::to_string(slot));
    for (int slot = 1; slot <= kSensorSlots; ++slot) painted.push_back("laSName" + std::to_string(slot));

    // Children are listed from the bottom of the stack to the top.
    std::vector<std::string> stack;
    // children() also returns objects that are not widgets, such as timers, and the cast skips
    // them. It lists direct children only, so the contents of paFreqSelect do not count.
    for (QObject* child : fixture.Window().children())
        if (auto* widget = qobject_cast<QWidget*>(child)) stack.push_back(widget->objectName().toStdString());
    // The 13 others are the controls that can take input or hold others: two edit fields, six
    // buttons, two check boxes, two text panels and paFreqSelect. Adding a control to the window
    // changes this number. The check also stops the test before a shorter list could make the
    // range below run past its end.
    QCOMPARE(stack.size(), painted.size() + 13);
    const std::vector<std::string> bottom(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(painted.size()));
    // Only the lower part has a fixed order. The 13 controls above it may be stacked in any order
    // among themselves.
    QCOMPARE(bottom, painted);
}

void MainWindowTest::tabOrder() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    std::vector<std::pair<int, std::string>> stops;
    // paFreqSelect has a place in the tab order but is no stop itself; its radio buttons stand in
    // for it.
    for (const DesignedControl& control : Design())
        if (control.tabOrder >= 0 && std::string(control.name) != "paFreqSelect")
            stops.emplace_back(control.tabOrder, control.name);
    // The sort must be stable. Six radio buttons share the value 11 and have to stay in table
    // order, from rbFastest to rb10min, between cbFixedname at 10 and buHelp at 12.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> expected;
    for (const auto& stop : stops) expected.push_back(stop.second);

    std::vector<std::string> chain;
    // The focus chain is a ring, so the walk starts at the first stop and ends when it comes round
    // again. A do loop is needed because the start and end conditions are the same widget.
    QWidget* widget = window.IPAddress;
    do {
        // Keeps only named widgets that Tab can reach, which leaves out helper widgets without a
        // name. The policy does not depend on the enabled state, so the disabled buReadTtures and
        // buReadRepeatedly still appear at 3 and 6.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty())
            chain.push_back(widget->objectName().toStdString());
        widget = widget->nextInFocusChain();
    } while (widget != window.IPAddress);
    QCOMPARE(chain, expected);
}

// Pins the state between construction and the first show. Code that runs in between may count on
// these zeros.
void MainWindowTest::stateZeroAtCreation() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    QVERIFY(!window.FShownOnce);
    QVERIFY(window.FUnitSuffix.empty());
    QVERIFY(!window.FMemosHidden);
    QVERIFY(!window.FLogging);
    QCOMPARE(window.FDifferenceToTurnOn, std::uint8_t{0});
    QCOMPARE(window.FReadingSet.FScanLine, 0);
    // Readings start as 0.0f; kNoReading is expected only in slots that a scan left unfilled.
    for (float reading : window.FReadingSet.FReadings) QCOMPARE(reading, 0.0f);
    // The saved panel widths are not taken from the design at creation, so showing the panels
    // before they are set would give zero width.
    QCOMPARE(window.FDisplayMemoWidth, 0);
    QCOMPARE(window.FDocumentMemoWidth, 0);
    // The chart has no size until InitChart takes it from the image control.
    QCOMPARE(window.FChart.FGraphWidth, 0);
    QCOMPARE(window.FChart.FGraphHeight, 0);
    QCOMPARE(window.FChart.FGapLead, 0);
    QCOMPARE(window.FChart.FPlotColumn, 0);
    QCOMPARE(window.FChart.FGapColumn, 0);
    for (std::uint32_t color : window.FChart.FTraceColors) QCOMPARE(color, 0u);
}

void MainWindowTest::messagePanelKeepsLast201Lines() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    window.DisplayMemo->Clear();
    for (int i = 0; i < 250; ++i) window.AddDisplayLine("line " + std::to_string(i));

    std::vector<std::string> expected;
    for (int i = 49; i < 250; ++i) expected.push_back("line " + std::to_string(i));
    QCOMPARE(PanelLines(*window.DisplayMemo), expected);
    // The line model and the widget text are trimmed together. Checking both catches a change that
    // cuts only one of them.
    QCOMPARE(ShownLines(*window.DisplayMemo), expected);
}

void MainWindowTest::newestLineInView() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    ShowPanelsAsStarted(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Sixty lines are far more than a panel 117 pixels high can show, so it has to scroll.
    for (int i = 0; i < 60; ++i) window.AddDisplayLine("line " + std::to_string(i));

    QScrollBar* scroll = window.DisplayMemo->verticalScrollBar();
    // Needed before the next check: with nothing to scroll, value and maximum would both be 0 and
    // compare equal whatever the panel did.
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
    QVERIFY(window.DisplayMemo->textCursor().atEnd());
}

void MainWindowTest::hiddenPanelsStayHiddenOnAppend() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    ShowPanelsAsStarted(window);
    // Calls the handler directly. The toggle test below goes through click() and so covers the
    // signal connection as well.
    window.buShowHideMemosClick();
    window.AddDisplayLine("while hidden");

    for (TextPanel* panel : {window.DisplayMemo, window.DocumentMemo}) {
        QVERIFY(panel->isHidden());
        // Hiding also sets the width to 0, so an append must neither show the panel again nor
        // restore its width.
        QCOMPARE(panel->width(), 0);
    }
    // The line is stored although nothing is visible, so it will be there when the panels come
    // back.
    QCOMPARE(window.DisplayMemo->Lines().Line(window.DisplayMemo->Lines().Count() - 1), std::string_view("while hidden"));
}

void MainWindowTest::toggleTwiceHidesThenShows() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    ShowPanelsAsStarted(window);

    window.buShowHideMemos->click();
    // The caption names what the next click will do, not the current state: with the panels hidden
    // it offers to show them.
    QCOMPARE(window.buShowHideMemos->Caption(), std::string("Show Memos"));
    QVERIFY(window.FMemosHidden);
    // The hint about hiding the panels goes away together with them, since it lies over the graph.
    QVERIFY(window.laHideMemosTxt->isHidden());
    for (TextPanel* panel : {window.DisplayMemo, window.DocumentMemo}) {
        QVERIFY(panel->isHidden());
        QCOMPARE(panel->width(), 0);
    }

    window.buShowHideMemos->click();
    QCOMPARE(window.buShowHideMemos->Caption(), std::string("Hide Memos"));
    QVERIFY(!window.FMemosHidden);
    QVERIFY(!window.laHideMemosTxt->isHidden());
    for (TextPanel* panel : {window.DisplayMemo, window.DocumentMemo}) {
        QVERIFY(!panel->isHidden());
        // The width returns from the saved values, as the panel itself had shrunk to 0 in the
        // meantime.
        QCOMPARE(panel->width(), 369);
    }
}

void MainWindowTest::documentLinesSameWhenHidden() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    const std::string longLine(5000, 'x');
    // Mixes the line ends CR, LF and CR LF with an overlong line and a byte that is not valid
    // UTF-8. The literals are split after \xB0 because C is a hex digit and would otherwise be
    // read as part of the escape.
    fixture.WriteFile("doc.txt", "A\rB\n\nC\r\n" + longLine + "\n\xB0" "C \xC2\xB0" "C\n\rlast");

    ShowPanelsAsStarted(window);
    window.DocumentMemo->LoadFromFile("./doc.txt");
    const std::vector<std::string> shown = PanelLines(*window.DocumentMemo);
    window.buShowHideMemosClick();
    QCOMPARE(window.DocumentMemo->width(), 0);
    // The second load happens at zero width. The lines must come from the file alone and not from
    // how the widget lays them out.
    window.DocumentMemo->LoadFromFile("./doc.txt");
    const std::vector<std::string> hidden = PanelLines(*window.DocumentMemo);

    // CR LF counts as one break, but LF followed by CR counts as two, which gives the empty line
    // before "last". Of the 5000 x, 4096 are kept and the other 904 are dropped; they do not
    // continue on a new line. The lone \xB0 and the pair \xC2\xB0 both stay as the bytes they
    // were.
    const std::vector<std::string> expected = {"A", "B", "", "C", std::string(4096, 'x'), "\xB0" "C \xC2\xB0" "C", "", "last"};
    QCOMPARE(shown, expected);
    QCOMPARE(hidden, expected);
    // One block per line. "last" ends without a break, so no empty block follows it.
    QCOMPARE(window.DocumentMemo->document()->blockCount(), 8);
}

void MainWindowTest::typedTextBecomesLines() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TextPanel& panel = *window.DocumentMemo;
    panel.Clear();
    panel.setFocus();
    QTest::keyClicks(&panel, "first");
    QTest::keyClick(&panel, Qt::Key_Return);
    QTest::keyClicks(&panel, "sec");
    // keyClicks only takes plain ASCII characters, so this letter is sent as a key event that
    // carries its text. It comes back in the lines as the two UTF-8 bytes C3 B6.
    QTest::sendKeyEvent(QTest::Click, &panel, Qt::Key_unknown, QStringLiteral("\u00F6"), Qt::NoModifier);
    QTest::keyClicks(&panel, "nd");
    // The second line counts although no Return has ended it yet.
    QCOMPARE(PanelLines(panel), (std::vector<std::string>{"first", "sec\xC3\xB6nd"}));

    QTest::keyClick(&panel, Qt::Key_Return);
    QTest::keyClicks(&panel, "third");
    // The lines were already read once above. Typing after that must show up too, so a stored copy
    // of the lines has to follow each edit.
    QCOMPARE(PanelLines(panel), (std::vector<std::string>{"first", "sec\xC3\xB6nd", "third"}));
}

void MainWindowTest::panelAppendAfterTypedLineWithoutBreak() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    TextPanel& panel = *window.DisplayMemo;
    panel.Clear();
    QTest::keyClicks(&panel, "typed");
    // The typed line has no break at its end. The append has to start a new line first, or the
    // panel would show "typedadded" as one.
    window.AddDisplayLine("added");
    const std::vector<std::string> expected = {"typed", "added"};
    QCOMPARE(PanelLines(panel), expected);
    QCOMPARE(ShownLines(panel), expected);
}

void MainWindowTest::loadFailureLeavesPanel() {
    WindowFixture fixture;
    TextPanel& panel = *fixture.Window().DocumentMemo;
    panel.SetLines(TextLines::Parse("kept\r\n"));
    // The file must be opened before the old content is dropped. The comparisons below check both
    // the model and the widget, since a failure halfway could clear just one.
    QVERIFY_THROWS_EXCEPTION(kx70::EFOpenError, panel.LoadFromFile("./missing.xml"));
    QCOMPARE(PanelLines(panel), std::vector<std::string>{"kept"});
    QCOMPARE(ShownLines(panel), std::vector<std::string>{"kept"});
}

void MainWindowTest::scanFillsSensorList() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    fixture.WriteFile("temper.xml",
                      "<?xml version=\"1.0\"?>\r\n<Unit>\r\n<Sensors>\r\n<Name>Room</Name>\r\n<Temper>21.5</Temper>\r\n"
                      "<Name>Cellar</Name>\r\n<Temper>8.0</Temper>\r\n");
    window.DocumentMemo->LoadFromFile("./temper.xml");
    window.ParseTemperDoc();

    // The name is followed by four spaces in the caption.
    QCOMPARE(window.laSName[0]->Caption(), std::string("Room    "));
    QCOMPARE(window.laTS[0]->Caption(), std::string("21.5 deg"));
    QCOMPARE(window.laSName[1]->Caption(), std::string("Cellar    "));
    // The value is shown as the text from the document plus the unit suffix. Formatting the parsed
    // number instead could turn 8.0 into 8.
    QCOMPARE(window.laTS[1]->Caption(), std::string("8.0 deg"));
    for (int i = 2; i < kSensorSlots; ++i) {
        QCOMPARE(window.laSName[i]->Caption(), std::string());
        QCOMPARE(window.laTS[i]->Caption(), std::string());
    }
    QCOMPARE(window.FReadingSet.Reading(1), 21.5f);
    QCOMPARE(window.FReadingSet.Reading(2), 8.0f);
    // Reading() counts slots from 1, while the label arrays above count from 0; slot 3 here
    // belongs to laTS[2].
    for (int slot = 3; slot <= kSensorSlots; ++slot) QCOMPARE(window.FReadingSet.Reading(slot), kNoReading);
    // Empty in a new window, so it is the scan that sets the suffix.
    QCOMPARE(window.FUnitSuffix, std::string(" deg"));
    // Year, month, day, hour, minute and second without separators: 2005-06-28 14:30:05.
    QCOMPARE(window.MakeTimeStamp(), std::string("20050628143005"));
}

// A later scan that finds fewer sensors, or stops at a bad value, empties the names it did
// not reach and leaves their old values beside them.
void MainWindowTest::laterScanEmptiesNamesItDidNotReach() {
    WindowFixture fixture;
    TKX70f1& window = fixture.Window();
    const auto scan = [&window](const std::string& sensors) {
        // The lines "a" and "b" take the place of the XML declaration and the <Unit> line, so
        // <Sensors> stays the third line as in the fuller documents used elsewhere.
        window.DocumentMemo->SetLines(TextLines::Parse("a\r\nb\r\n<Sensors>\r\n" + sensors));
        window.ParseTemperDoc();
    };
    scan("<Name>A</Name>\r\n<Temper>1</Temper>\r\n<Name>B</Name>\r\n<Temper>2</Temper>\r\n"
         "<Name>C</Name>\r\n<Temper>3</Temper>\r\n");

    scan("<Name>A</Name>\r\n<Temper>4</Temper>\r\n<Name>B</Name>\r\n<Temper>5</Temper>\r\n");

    QCOMPARE(window.laSName[0]->Caption(), std::string("A    "));
    QCOMPARE(window.laTS[1]->Caption(), std::string("5 deg"));
    QCOMPARE(window.laSName[2]->Caption(), std::string());
    // The old value stays on screen beside the emptied name, but the reading behind it is reset,
    // as the next check shows. Code that needs to know whether a sensor is present must ask the
    // reading and not the caption.
    QCOMPARE(window.laTS[2]->Caption(), std::string("3 deg"));
    QCOMPARE(window.FReadingSet.Reading(3), kNoReading);

    // "x" is no number, so the scan stops at the first sensor and E is never reached, even though
    // its value 6 is valid.
    QVERIFY_THROWS_EXCEPTION(kx70::EConvertError,
                             scan("<Name>D</Name>\r\n<Temper>x</Temper>\r\n<Name>E</Name>\r\n<Temper>6</Temper>\r\n"));

    QCOMPARE(window.laSName[0]->Caption(), std::string("D    "));
    // The value caption is set before the text is converted, so the bad text is visible when the
    // exception leaves the scan.
    QCOMPARE(window.laTS[0]->Caption(), std::string("x deg"));
    QCOMPARE(window.laSName[1]->Caption(), std::string());
    QCOMPARE(window.laTS[1]->Caption(), std::string("5 deg"));
    // The reading holds neither the 4 from the scan before nor anything from the failed
    // conversion, so a plot after the error cannot draw an old value for this slot.
    QCOMPARE(window.FReadingSet.Reading(1), kNoReading);
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
