// Bytes on screen (UTF-8 where valid, Latin-1 otherwise), field text back as UTF-8, and the
// locale facts read from a Qt time format.
#include <QLineEdit>
#include <QtTest>
#include <string>

#include "ui/DisplayText.h"
#include "ui/QtLocale.h"

using namespace kx70;

// Checks how raw bytes turn into screen text, how a line edit's text comes back as UTF-8, and
// which clock facts are read from a Qt time format. Qt Test calls the slot ending in _data first,
// then runs the slot of the same base name once per row. QFETCH looks a column up by name, so
// column and variable names have to agree.
class DisplayTextTest : public QObject {
    Q_OBJECT

private slots:
    void bytesShown_data();
    void bytesShown();
    void fieldTextIsUtf8();
    void localeFromFormat_data();
    void localeFromFormat();
};

void DisplayTextTest::bytesShown_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("21.5 deg") << QStringLiteral("21.5 deg");
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // escape.
    QTest::newRow("utf-8 degree sign") << QByteArray("\xC2\xB0" "C") << QStringLiteral("\u00B0C");
    QTest::newRow("latin-1 degree sign") << QByteArray("\xB0" "C") << QStringLiteral("\u00B0C");
    // The fallback works per byte: E9 opens a three-byte form but t cannot continue it, so E9
    // alone becomes U+00E9, while C3 A9 still decodes as UTF-8.
    QTest::newRow("mixed in one text") << QByteArray("\xE9t\xC3\xA9") << QStringLiteral("\u00E9t\u00E9");
    QTest::newRow("overlong form") << QByteArray("\xC0\x80") << QStringLiteral("\u00C0\u0080");
    // These bytes would decode to U+D800, half of a surrogate pair, so each one is shown as its
    // own Latin-1 character.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("\u00ED\u00A0\u0080");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\u00F4\u0090\u0080\u0080");
    QTest::newRow("cut short at the end") << QByteArray("a\xE2\x82") << QStringLiteral("a\u00E2\u0082");
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80");
    // The explicit length keeps the NUL and the b; without it QByteArray would stop at the a.
    QTest::newRow("nul shown") << QByteArray("a\0b", 3) << QStringLiteral("a\u2400b");
    QTest::newRow("escape and delete shown") << QByteArray("\x1B[2J\x7F") << QStringLiteral("\u241B[2J\u2421");
    QTest::newRow("tab and line breaks kept") << QByteArray("a\tb\r\nc\rd\ne") << QStringLiteral("a\tb\r\nc\rd\ne");
}

void DisplayTextTest::bytesShown() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(DisplayText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))), shown);
}

void DisplayTextTest::fieldTextIsUtf8() {
    QLineEdit field;
    field.setText(QStringLiteral("caf\u00E9"));
    QCOMPARE(FieldText(&field), std::string("caf\xC3\xA9"));
}

void DisplayTextTest::localeFromFormat_data() {
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("leadingZero");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("twelveHour");
    QTest::newRow("en_US") << "." << "h:mm:ss AP t" << false << ":" << true;
    QTest::newRow("de_DE") << "," << "HH:mm:ss t" << true << ":" << false;
    QTest::newRow("fi_FI") << "," << "H.mm.ss t" << false << "." << false;
    QTest::newRow("zone first") << "." << "t HH:mm:ss" << true << ":" << false;
    QTest::newRow("am/pm first") << "." << "AP h:mm:ss" << false << ":" << true;
    // Two facts pull apart here: the capital H decides for 24 hours although an am/pm marker is
    // present.
    QTest::newRow("24-hour letter beside am/pm") << "." << "HH:mm:ss ap" << true << ":" << false;
    // The quoted h is literal text between the fields, so it is the separator and not a second
    // hour field.
    QTest::newRow("quoted separator") << "." << "HH'h'mm'm'ss" << true << "h" << false;
    QTest::newRow("doubled quote") << "." << "HH''mm" << true << "'" << false;
}

void DisplayTextTest::localeFromFormat() {
    QFETCH(QString, decimalPoint);
    QFETCH(QString, format);
    QFETCH(bool, leadingZero);
    QFETCH(QString, separator);
    QFETCH(bool, twelveHour);
    const LocaleSettings settings = LocaleSettingsFrom(decimalPoint, format, QStringLiteral("vorm."), QStringLiteral("nachm."));
    QCOMPARE(settings.decimalSeparator, decimalPoint.toStdString());
    QCOMPARE(settings.hourLeadingZero, leadingZero);
    QCOMPARE(settings.timeSeparator, separator.toStdString());
    QCOMPARE(settings.twelveHourClock, twelveHour);
    QCOMPARE(settings.amText, std::string("vorm."));
    QCOMPARE(settings.pmText, std::string("nachm."));
}

QTEST_MAIN(DisplayTextTest)
#include "DisplayTextTest.moc"
