// Labels under captions that grow in many small steps or are far wider than any screen:
// the caption is kept whole, the widget follows once per pass of the event loop and lays
// out a bounded part.
#include <QtTest>
#include <string>

#include "ui/Controls.h"
#include "ui/DisplayText.h"

using namespace kx70;

class TextLabelTest : public QObject {
    Q_OBJECT

private slots:
    void appendsAreShownOncePerPass() {
        QWidget window;
        TextLabel label(&window);
        label.SetCaption("Loading");
        window.show();  // a hidden widget keeps its resizes for later
        label.installEventFilter(this);
        resizes_ = 0;

        for (int i = 0; i < 5000; ++i) label.AppendToCaption(".");
        QCOMPARE(label.Caption(), "Loading" + std::string(5000, '.'));
        QCOMPARE(label.text(), QStringLiteral("Loading"));  // not yet: the widget waits for the event loop
        QCoreApplication::processEvents();

        QCOMPARE(label.text(), DisplayText(label.Caption()));
        QCOMPARE(label.size(), label.sizeHint());
        QCOMPARE(resizes_, 1);
    }

    void aSetCaptionWinsOverAPendingAppend() {
        QWidget window;
        TextLabel label(&window);
        label.SetCaption("Loading");
        label.AppendToCaption(".");
        label.SetCaption("Received 139 bytes");
        QCOMPARE(label.text(), QStringLiteral("Received 139 bytes"));
        QCoreApplication::processEvents();
        QCOMPARE(label.text(), QStringLiteral("Received 139 bytes"));
        QCOMPARE(label.Caption(), std::string("Received 139 bytes"));
    }

    void aWideCaptionIsKeptWholeAndShownCut_data() {
        QTest::addColumn<QByteArray>("piece");
        QTest::newRow("ascii") << QByteArray("W");
        QTest::newRow("three-byte characters") << QByteArray("\xE2\x82\xAC");
        // Two UTF-16 units each: the cut never parts a pair.
        QTest::newRow("characters beyond the BMP") << QByteArray("\xF0\x9F\x98\x80");
    }

    void aWideCaptionIsKeptWholeAndShownCut() {
        QFETCH(QByteArray, piece);
        QWidget window;  // a window of its own would be held to the screen's size
        TextLabel label(&window);
        std::string caption;
        for (int i = 0; i < 100000; ++i) caption += piece.toStdString();
        label.SetCaption(caption);

        QCOMPARE(label.Caption(), caption);
        QVERIFY(label.text().size() <= TextLabel::kMaxShownChars);
        QVERIFY(label.text().size() >= TextLabel::kMaxShownChars - 1);
        QVERIFY(DisplayText(caption).startsWith(label.text()));
        QVERIFY(!label.text().back().isHighSurrogate());
        QCOMPARE(label.size(), label.sizeHint());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) ++resizes_;
        return false;
    }

private:
    int resizes_ = 0;
};

QTEST_MAIN(TextLabelTest)
#include "TextLabelTest.moc"
