// The window's controls as designed, their stacking and wiring, and the two text panels.
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <climits>
#include <string>
#include <utility>

#include "fetch/HttpCli.h"
#include "ui/Application.h"
#include "ui/BoxMetricsStyle.h"
#include "ui/ChartPicture.h"
#include "ui/Controls.h"
#include "ui/KX70u1.h"
#include "ui/Maker.h"
#include "ui/TextPanel.h"

namespace kx70 {
namespace {

// Indexed by slot - 1. The values in laTS share these tops, while the leaders have their own table
// because they sit up to 2 pixels off: slot 6 has its name at 254 and its leader at 256.
constexpr int kSensorNameTops[kSensorSlots] = {156, 176, 195, 215, 235, 254, 274};
constexpr int kLeaderTops[kSensorSlots] = {156, 176, 196, 216, 236, 256, 272};
// Two of these names spell "to" in lower case, so SlotName could not build them all from one
// prefix. A lookup by object name needs the exact spelling.
constexpr const char* kLeaderNames[kSensorSlots] = {"laLineToData1", "laLinetoData2", "laLinetoData3", "laLineToData4",
                                                    "laLineToData5", "laLineToData6", "laLineToData7"};
// Checked before a line is added, so the panel may hold one more: at 200 lines nothing is deleted
// and a one-line text makes 201; at 201 the first line goes and the count returns to 201.
constexpr int kMaxLinesBeforeAppend = 200;

std::string SlotName(const char* prefix, int slot) { return prefix + std::to_string(slot); }

// A narrow sans serif whose 8-point letters are as wide as the design's, so captions fit
// the designed controls; the desktop's sans serif where it is missing. Fully hinted, each
// letter takes whole pixels, as the design's bitmap font did: unhinted, "Save data to file"
// is a pixel too wide for its box.
QFont WindowFont(int points) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setPointSize(points);
    return font;
}

// The parent owns the new control and deletes it, so the pointers kept in the window are never
// deleted by hand. Coordinates are relative to that parent.
template <class Control>
Control* Place(QWidget* parent, const std::string& name, int left, int top, int width, int height) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromStdString(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// Width and height here are only the designed ones: a new label sizes itself to its caption, so
// just the top left corner is sure to stay.
TextLabel* PlaceLabel(QWidget* parent, const std::string& name, QRect geometry, std::string caption) {
    auto* label = Place<TextLabel>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    label->SetCaption(std::move(caption));  // fits the label to the caption in this font
    return label;
}

// A label that keeps its size whatever its caption.
TextLabel* PlaceFixedLabel(QWidget* parent, const std::string& name, QRect geometry, Qt::Alignment alignment) {
    auto* label = Place<TextLabel>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    // Must come before the first caption, because a caption set while auto-sizing is on would
    // already have changed the designed size.
    label->SetAutoSize(false);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

CaptionButton* PlaceButton(QWidget* parent, const std::string& name, QRect geometry, std::string caption) {
    auto* button = Place<CaptionButton>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    button->SetCaption(std::move(caption));
    return button;
}

template <class Box>
Box* PlaceBox(QWidget* parent, const std::string& name, QRect geometry, const char* caption, QStyle* style) {
    auto* box = Place<Box>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    // The widget does not take ownership of the style, so the caller has to keep it alive for as
    // long as the box uses it.
    box->setStyle(style);
    box->setText(QString::fromUtf8(caption));
    return box;
}

QLineEdit* PlaceEdit(QWidget* parent, const std::string& name, QRect geometry, const char* text) {
    auto* edit = Place<QLineEdit>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    edit->setMaxLength(INT_MAX);  // the checks look at the whole text, however long
    edit->setText(QString::fromUtf8(text));
    return edit;
}

TextPanel* PlacePanel(QWidget* parent, const std::string& name, QRect geometry, std::string text) {
    auto* panel = Place<TextPanel>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    panel->SetLines(TextLines::Parse(std::move(text)));
    return panel;
}

}  // namespace

// The handlers are connected last, so the texts and check marks set while the controls are created
// run none of them. Stacking and tab order need the controls to exist already.
TKX70f1::TKX70f1(KX70Application& application, WindowSeams seams, QWidget* parent)
    : QWidget(parent), application_(application), seams_(std::move(seams)) {
    createControls();
    applyStacking();
    connectHandlers();
}

// Defined here and not in the header because the header only declares THttpCli, and the unique_ptr
// needs the complete type to delete it.
TKX70f1::~TKX70f1() = default;

void TKX70f1::createControls() {
    setObjectName(QStringLiteral("KX70f1"));
    setWindowTitle(QStringLiteral("KX70f1"));
    // Set before any control exists: children inherit the font, and the auto-sized labels measure
    // their captions with it as they are placed.
    setFont(WindowFont(8));
    move(56, 65);
    resize(596, 466);

    laIPAddrTxt = PlaceLabel(this, "laIPAddrTxt", {8, 10, 51, 13}, "IP Address");
    IPAddress = PlaceEdit(this, "IPAddress", {64, 6, 97, 21}, "set with inifile");
    laIPPortTxt = PlaceLabel(this, "laIPPortTxt", {8, 38, 58, 13}, "TCP/IP Port");
    IPPort = PlaceEdit(this, "IPPort", {80, 34, 81, 21}, "80");
    buQuit = PlaceButton(this, "buQuit", {528, 4, 67, 17}, "Quit");
    buReadTtures = PlaceButton(this, "buReadTtures", {8, 64, 173, 25}, "&Read temper.xlm at IP addr once");
    // Both read buttons start disabled, since the placeholder address has not been checked. An
    // edit of the address or the port that passes its check enables them through
    // EnableReadButtons.
    buReadTtures->setEnabled(false);
    buReadRepeatedly = PlaceButton(this, "buReadRepeatedly", {8, 96, 173, 25}, "Read Repeatedly");
    buReadRepeatedly->setEnabled(false);
    InfoLabel = PlaceLabel(this, "InfoLabel", {12, 124, 44, 13}, "InfoLabel");
    Shape1 = Place<RectShape>(this, "Shape1", 12, 152, 169, 145);

    // Slots count from 1 in names and captions, the arrays from 0: slot 2 fills index 1 with
    // laSName2, captioned "Tture sensor 2:". Slot 1 alone has the shorter caption "Sensor 1:".
    for (int slot = 1; slot <= kSensorSlots; ++slot) {
        const int i = slot - 1;
        const bool first = slot == 1;
        laSName[i] = PlaceLabel(this, SlotName("laSName", slot), {20, kSensorNameTops[i], first ? 45 : 71, 13},
                                first ? "Sensor 1:" : SlotName("Tture sensor ", slot) + ":");
        laLineToData[i] = PlaceLabel(this, kLeaderNames[i], {70, kLeaderTops[i], 60, 13}, "- - - - - - - - - - ");
        // The fixed width keeps the right edge at 123 + 48 = 171, so values of different lengths
        // line up there. An auto-sized label would keep its left edge instead.
        laTS[i] = PlaceFixedLabel(this, SlotName("laTS", slot), {123, kSensorNameTops[i], 48, 13}, Qt::AlignRight);
        // The white fill makes the labels opaque, which the stacking relies on to hide the
        // leader's ends, and matches the white of Shape1 behind them.
        for (TextLabel* label : {laSName[i], laLineToData[i], laTS[i]}) label->SetWhiteBackground();
    }

    laTOD = PlaceLabel(this, "laTOD", {188, 8, 42, 13}, "00:00:00");
    laGapMeaning = PlaceFixedLabel(this, "laGapMeaning", {260, 8, 261, 13}, Qt::AlignHCenter);
    laGapMeaning->SetCaption("Welcome to QuelloryLog- KX70");
    Image1 = Place<ChartPicture>(this, "Image1", 188, 28, 389, 309);

    // Placed without PlaceLabel, which would set the caption at once: the 12-point font has to be
    // in place first, or the label would be sized for 8-point letters.
    laHideMemosTxt = Place<TextLabel>(this, "laHideMemosTxt", 272, 40, 200, 20);
    laHideMemosTxt->setFont(WindowFont(12));
    laHideMemosTxt->SetFontColor(0x000000);
    laHideMemosTxt->SetWhiteBackground();
    laHideMemosTxt->SetCaption("Hide Memos to Show Graph");

    DisplayMemo = PlacePanel(this, "DisplayMemo", {196, 76, 369, 117}, "DisplayMemo\r\n");
    DocumentMemo = PlacePanel(this, "DocumentMemo", {196, 196, 369, 137}, "\r\n");
    buSTFHelp = PlaceButton(this, "buSTFHelp", {12, 304, 117, 25}, "Help on Save To File");
    buHelp = PlaceButton(this, "buHelp", {136, 304, 45, 25}, "Help");
    // One style object serves both check boxes and all six radio buttons. It has no parent yet;
    // the window adopts it once the last box is made.
    auto* boxStyle = new BoxMetricsStyle();
    cbSaveTofile = PlaceBox<QCheckBox>(this, "cbSaveTofile", {12, 336, 97, 17}, "Save data to file", boxStyle);
    cbSaveTofile->setChecked(true);
    cbFixedname = PlaceBox<QCheckBox>(this, "cbFixedname", {12, 356, 97, 17}, "Fixed filename", boxStyle);
    buShowHideMemos = PlaceButton(this, "buShowHideMemos", {112, 352, 75, 25}, "buShowHideMemos");

    paFreqSelect = Place<QFrame>(this, "paFreqSelect", 200, 340, 369, 45);
    paFreqSelect->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Positions from here to the last radio button count from the panel's corner: 72, 8 lies at
    // 272, 348 in the window. Sharing the panel as parent also makes the radio buttons exclude one
    // another.
    laSampFreqTxt = PlaceLabel(paFreqSelect, "laSampFreqTxt", {72, 8, 195, 13}, "Sampling Frequency on Repeated Reads");
    rbFastest = PlaceBox<QRadioButton>(paFreqSelect, "rbFastest", {4, 24, 57, 17}, "Fastest", boxStyle);
    rb20Sec = PlaceBox<QRadioButton>(paFreqSelect, "rb20Sec", {65, 24, 61, 17}, "20 Sec", boxStyle);
    rb40Sec = PlaceBox<QRadioButton>(paFreqSelect, "rb40Sec", {130, 24, 61, 17}, "40 Sec", boxStyle);
    rb2Min = PlaceBox<QRadioButton>(paFreqSelect, "rb2Min", {190, 24, 53, 17}, "2 Min", boxStyle);
    rb5Min = PlaceBox<QRadioButton>(paFreqSelect, "rb5Min", {247, 24, 57, 17}, "5 Min", boxStyle);
    rb10min = PlaceBox<QRadioButton>(paFreqSelect, "rb10min", {304, 24, 61, 17}, "10 Min", boxStyle);
    // Nothing is connected yet, so this does not call rbFastestClick; Timer1 gets its first
    // interval below.
    rbFastest->setChecked(true);
    // A child of the window from here on, so it goes after the boxes that use it.
    boxStyle->setParent(this);

    laCredits1txt = PlaceLabel(this, "laCredits1txt", {28, 388, 511, 13},
                               "Made with C++20, Qt 6 Widgets, libcurl and CMake");
    laCredits2txt = PlaceLabel(this, "laCredits2txt", {28, 428, 513, 13},
                               std::string(kAuthors) + ", " + kAuthorsYear + ", " + kMakerWebAddress);

    // Timer1 only gets an interval here and stays stopped. Timer2 starts at once, yet its first
    // timeout needs the event loop, which runs after the constructor has connected it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(9999);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer2->start();

    HttpCli2 = std::make_unique<THttpCli>();
}

// Labels, the shape and the picture lie beneath every other control, in this order from
// the bottom up, so the opaque sensor labels cover the ends of the leaders.
void TKX70f1::applyStacking() {
    // Each raise() puts a widget on top of its siblings, so the order of the calls is the order
    // from bottom to top. Moving one call changes what covers what.
    Shape1->raise();
    for (TextLabel* leader : laLineToData) leader->raise();
    // Image1 comes before laHideMemosTxt because the hint lies inside the picture's area and would
    // vanish beneath it.
    for (QWidget* control : std::initializer_list<QWidget*>{laIPAddrTxt, laIPPortTxt, laCredits1txt, laCredits2txt,
                                                            Image1, laGapMeaning, laTOD, laHideMemosTxt, InfoLabel})
        control->raise();
    // As designed, a leader spans 70 to 130 and a value begins at 123, so the value has to lie
    // above to cover the overlap.
    for (TextLabel* value : laTS) value->raise();
    for (TextLabel* name : laSName) name->raise();
    // The two memos overlap the picture and must end up above it. The radio buttons are not listed
    // because they move with their panel.
    for (QWidget* control :
         std::initializer_list<QWidget*>{IPAddress, IPPort, buQuit, buReadTtures, buReadRepeatedly, DisplayMemo,
                                         DocumentMemo, buSTFHelp, buHelp, cbSaveTofile, cbFixedname, buShowHideMemos,
                                         paFreqSelect})
        control->raise();

    // Tab order as designed; the radio buttons take the panel's place in it.
    const std::initializer_list<QWidget*> tabOrder = {
        IPAddress,   IPPort,       buQuit,    buReadTtures, DisplayMemo, DocumentMemo, buReadRepeatedly,
        buShowHideMemos, cbSaveTofile, buSTFHelp, cbFixedname, rbFastest,   rb20Sec,      rb40Sec,
        rb2Min,      rb5Min,       rb10min,   buHelp};
    // Each call places one control right after the previous one, so the pairs must be linked from
    // front to back: IPAddress to IPPort, then IPPort to buQuit. The 18 controls give 17 links.
    QWidget* previous = nullptr;
    for (QWidget* control : tabOrder) {
        if (previous != nullptr) setTabOrder(previous, control);
        previous = control;
    }
}

void TKX70f1::connectHandlers() {
    // Wraps a handler so that no exception escapes into Qt's signal delivery; Guard queues it as
    // an error box instead. The inner lambdas copy the member pointer, since this function's
    // parameters are gone by the time a signal arrives.
    const auto guarded = [this](void (TKX70f1::*handler)()) {
        return [this, handler] { application_.Guard([this, handler] { (this->*handler)(); }); };
    };
    // A change of choice emits toggled twice, once for the button switched off and once for the
    // one switched on. Going from Fastest to 20 Sec therefore runs rb20SecClick alone. A
    // setChecked from code that changes the choice runs the handler too.
    const auto onSelected = [this](void (TKX70f1::*handler)()) {
        return [this, handler](bool selected) {
            if (selected) application_.Guard([this, handler] { (this->*handler)(); });
        };
    };

    // textChanged also fires when code sets a different text, so a field filled by the program is
    // checked just like one that is typed in.
    connect(IPAddress, &QLineEdit::textChanged, this, guarded(&TKX70f1::IPAddressChange));
    connect(IPPort, &QLineEdit::textChanged, this, guarded(&TKX70f1::IPPortChange));
    connect(buQuit, &QPushButton::clicked, this, guarded(&TKX70f1::buQuitClick));
    connect(buReadTtures, &QPushButton::clicked, this, guarded(&TKX70f1::buReadTturesClick));
    connect(buReadRepeatedly, &QPushButton::clicked, this, guarded(&TKX70f1::buReadRepeatedlyClick));
    connect(buSTFHelp, &QPushButton::clicked, this, guarded(&TKX70f1::buSTFHelpClick));
    connect(buHelp, &QPushButton::clicked, this, guarded(&TKX70f1::buHelpClick));
    connect(buShowHideMemos, &QPushButton::clicked, this, guarded(&TKX70f1::buShowHideMemosClick));
    connect(rbFastest, &QRadioButton::toggled, this, onSelected(&TKX70f1::rbFastestClick));
    connect(rb20Sec, &QRadioButton::toggled, this, onSelected(&TKX70f1::rb20SecClick));
    connect(rb40Sec, &QRadioButton::toggled, this, onSelected(&TKX70f1::rb40SecClick));
    connect(rb2Min, &QRadioButton::toggled, this, onSelected(&TKX70f1::rb2MinClick));
    connect(rb5Min, &QRadioButton::toggled, this, onSelected(&TKX70f1::rb5MinClick));
    connect(rb10min, &QRadioButton::toggled, this, onSelected(&TKX70f1::rb10minClick));
    connect(Timer1, &QTimer::timeout, this, guarded(&TKX70f1::Timer1Timer));
    connect(Timer2, &QTimer::timeout, this, guarded(&TKX70f1::Timer2Timer));

    // These run inside the GET, which records an error raised here and raises it again
    // once the exchange has ended.
    HttpCli2->OnCommand = [this](const std::string& line) { HttpCli2Command(line); };
    HttpCli2->OnHeaderData = [this] { HttpCli2HeaderData(); };
    HttpCli2->OnDocData = [this] { HttpCli2DocData(); };
    HttpCli2->OnRequestDone = [this] { HttpCli2RequestDone(); };
}

// Trims from the front before appending, so the newest line is never the one removed. Lines are
// also added while the memos are hidden, and are there to read when they are shown again.
void TKX70f1::AddDisplayLine(const std::string& text) {
    {
        // The inner scope ends this object's life before SetMemosVisible resizes and shows the
        // panels.
        const TextPanel::OneRepaint repaint(*DisplayMemo);
        while (DisplayMemo->Lines().Count() > kMaxLinesBeforeAppend) DisplayMemo->DeleteFirstLine();
        DisplayMemo->AppendLine(text);
    }
    // Applies the current choice again: a new line brings both memos up at their stored widths
    // unless the user has hidden them.
    SetMemosVisible(!FMemosHidden);
}

// Hiding leaves both panels at width 0, so showing takes the widths from FDisplayMemoWidth and
// FDocumentMemoWidth. These start at 0 and must be filled before the first call with true, or the
// panels come up with no width. Heights are left as they are.
void TKX70f1::SetMemosVisible(bool show) {
    if (show) {
        DocumentMemo->resize(FDocumentMemoWidth, DocumentMemo->height());
        DisplayMemo->resize(FDisplayMemoWidth, DisplayMemo->height());
        DocumentMemo->setVisible(true);
        DisplayMemo->setVisible(true);
    } else {
        // Hidden first and narrowed afterwards, the reverse of showing, so the panels are not seen
        // at width 0.
        DisplayMemo->setVisible(false);
        DocumentMemo->setVisible(false);
        DisplayMemo->resize(0, DisplayMemo->height());
        DocumentMemo->resize(0, DocumentMemo->height());
    }
}

// The caption serves as the switch's state and names what the next click will do. Any caption
// other than "Show Memos", the one given at creation included, makes the click hide the memos.
// FMemosHidden must change along with it, because AddDisplayLine goes by that flag.
void TKX70f1::buShowHideMemosClick() {
    if (buShowHideMemos->Caption() == "Show Memos") {
        buShowHideMemos->SetCaption("Hide Memos");
        FMemosHidden = false;
        SetMemosVisible(true);
        // The hint tells how to uncover the graph, so it comes and goes with the memos that cover
        // it.
        laHideMemosTxt->setVisible(true);
    } else {
        buShowHideMemos->SetCaption("Show Memos");
        FMemosHidden = true;
        SetMemosVisible(false);
        laHideMemosTxt->setVisible(false);
    }
}

void TKX70f1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; FormShow is meant for shows the program asks for. It can run again if the window
    // is hidden and shown once more.
    if (!event->spontaneous()) application_.Guard([this] { FormShow(); });
}

void TKX70f1::closeEvent(QCloseEvent* event) {
    // Stays false if FormCloseQuery throws: Guard catches the error and queues its box, the close
    // is refused, and the window remains open.
    bool mayClose = false;
    application_.Guard([this, &mayClose] { mayClose = FormCloseQuery(); });
    if (mayClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace kx70
