// The system's locale, read through the program's own seam: ctest runs this file with
// LC_ALL=de_DE.UTF-8, whose decimal separator is a comma.
#include <QtTest>
#include <string>

#include "core/TextLines.h"
#include "support/SampleDocuments.h"
#include "support/WindowFixture.h"
#include "ui/Controls.h"
#include "ui/QtLocale.h"
#include "ui/TextPanel.h"

using namespace kx70;

class TestSystemLocale : public QObject {
    Q_OBJECT

private slots:
    void theSystemsDecimalSeparatorReachesTheScan() {
        const LocaleSettings system = SystemLocaleSettings();
        QCOMPARE(system.decimalSeparator, std::string(","));

        test::WindowFixture fixture({system, 1, "kx70"});
        TKX70f1& window = fixture.Window();
        window.DocumentMemo->SetLines(TextLines::Parse(test::kRoomCellarDocument));
        window.ParseTemperDoc();

        QCOMPARE(window.laTS[0]->Caption(), std::string("21,5 deg"));
        QCOMPARE(window.laTS[1]->Caption(), std::string("8,0 deg"));
        QCOMPARE(window.FReadingSet.Reading(1), 21.5f);
        QCOMPARE(window.FReadingSet.Reading(2), 8.0f);
    }
};

QTEST_MAIN(TestSystemLocale)
#include "SystemLocaleTest.moc"
