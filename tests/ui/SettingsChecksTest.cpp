// The read buttons follow the field edited last; the settings file fills the fields at
// start and takes them back at the end.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QtTest>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/Errors.h"
#include "support/FileSizeLimit.h"
#include "support/WindowFixture.h"
#include "ui/Controls.h"

using namespace kx70;

namespace {

// Must be the path that the window itself uses, since LoadSettings() and SaveSettings() take none.
// It is relative, so it depends on the current directory.
constexpr const char* kIniFile = "./KX70ini.txt";

// Reads in binary, so CR LF and bytes that are not UTF-8 arrive unchanged. A file that cannot be
// opened gives an empty string, not an error.
std::string IniBytes() {
    std::ifstream in(kIniFile, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

// Each test gets a new window from init() and drives it without FormCreate(), so the fields change
// only through what the test does. Most tests put a settings file in place, call LoadSettings() or
// SaveSettings() and compare the fields or the exact bytes of the file. Loading sets the field
// texts, which runs the same checks as typing does, so it also switches the read buttons. The rows
// for a first run need a directory with no settings file yet.
class TestSettingsChecks : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fixture_ = std::make_unique<test::WindowFixture>();
        window_ = &fixture_->Window();
    }

    void cleanup() { fixture_.reset(); }

    // Only the field edited last decides. In the first row the port 80a is bad, but the valid
    // address comes last and enables the buttons; in the third the address is valid, but the empty
    // port comes last and disables them.
    void readButtonsFollowTheFieldEditedLast_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("portEditedLast");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("valid address, letters in port") << "192.168.0.26" << "80a" << false << true;
        QTest::newRow("digits in port, invalid address") << "Set to Nerovan's" << "8080" << true << true;
        QTest::newRow("empty port, valid address") << "192.168.0.26" << "" << true << false;
        QTest::newRow("address out of range, valid port") << "192.168.0.256" << "80" << false << false;
        // An address that carries a port is refused, although both parts would be valid alone.
        QTest::newRow("address with port") << "10.0.0.1:80" << "80" << false << false;
        QTest::newRow("leading blank in address") << " 10.0.0.1" << "x" << false << true;
        // A part may be written in hexadecimal with a dollar sign: $c0 is 192.
        QTest::newRow("hexadecimal part") << "$c0.168.0.1" << "" << false << true;
    }

    void readButtonsFollowTheFieldEditedLast() {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(bool, portEditedLast);
        QFETCH(bool, enabled);
        QLineEdit* first = portEditedLast ? window_->IPAddress : window_->IPPort;
        QLineEdit* last = portEditedLast ? window_->IPPort : window_->IPAddress;
        first->setText(portEditedLast ? address : port);
        // A line edit reports a change only if its text differs. This placeholder makes sure that
        // the real text below is a change, even where the field already held it.
        last->setText(QStringLiteral("(not yet)"));
        // Puts the buttons into the state opposite to the expected one, so the test passes only if
        // the last edit really switches them.
        window_->EnableReadButtons(!enabled);
        last->setText(portEditedLast ? port : address);
        QCOMPARE(window_->buReadTtures->isEnabled(), enabled);
        QCOMPARE(window_->buReadRepeatedly->isEnabled(), enabled);
    }

    void typingIntoThePortSwitchesTheButtons() {
        window_->IPPort->clear();
        QVERIFY(!window_->buReadTtures->isEnabled());
        // The keys arrive one by one, so the check runs for 8, 80, 808 and 8080. The added letter
        // then makes the port 8080a, which is no number.
        QTest::keyClicks(window_->IPPort, QStringLiteral("8080"));
        QVERIFY(window_->buReadTtures->isEnabled());
        QVERIFY(window_->buReadRepeatedly->isEnabled());
        QTest::keyClicks(window_->IPPort, QStringLiteral("a"));
        QVERIFY(!window_->buReadTtures->isEnabled());
        QVERIFY(!window_->buReadRepeatedly->isEnabled());
    }

    void loadSettingsFillsTheFields_data() {
        QTest::addColumn<QByteArray>("file");  // empty: no file
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("difference");
        QTest::newRow("first run") << QByteArray() << "Set to Nerovan's" << "80" << 5;
        QTest::newRow("all keys") << QByteArray("[Settings]\nIPAddress=192.168.0.26\nPort=8080\nDifferenceToTurnOn=7\n")
                                  << "192.168.0.26" << "8080" << 7;
        // Hexadecimal is read with 0x or with a dollar sign: 1F is 1 * 16 + 15 = 31. A prefix
        // without digits, or plain letters, gives the default of 5.
        QTest::newRow("0x1F") << QByteArray("[Settings]\nDifferenceToTurnOn=0x1F\n") << "Set to Nerovan's" << "80" << 31;
        QTest::newRow("$1F") << QByteArray("[Settings]\nDifferenceToTurnOn=$1F\n") << "Set to Nerovan's" << "80" << 31;
        QTest::newRow("0x alone") << QByteArray("[Settings]\nDifferenceToTurnOn=0x\n") << "Set to Nerovan's" << "80" << 5;
        QTest::newRow("abc") << QByteArray("[Settings]\nDifferenceToTurnOn=abc\n") << "Set to Nerovan's" << "80" << 5;
        // Only the low 8 bits of the number are kept, so -1 and 0xFFFFFFFF both become 255, and
        // 300 becomes 300 - 256 = 44.
        QTest::newRow("-1") << QByteArray("[Settings]\nDifferenceToTurnOn=-1\n") << "Set to Nerovan's" << "80" << 255;
        QTest::newRow("eight F digits") << QByteArray("[Settings]\nDifferenceToTurnOn=0xFFFFFFFF\n")
                                        << "Set to Nerovan's" << "80" << 255;
        QTest::newRow("300") << QByteArray("[Settings]\nDifferenceToTurnOn=300\n") << "Set to Nerovan's" << "80" << 44;
        // A key that is present but empty empties the field; the default text is only for a
        // missing key.
        QTest::newRow("empty address") << QByteArray("[Settings]\nIPAddress=\n") << "" << "80" << 5;
        QTest::newRow("mixed case") << QByteArray("[sETTINGS]\r\nipaddress=10.0.0.1\r\nPORT=81\r\n") << "10.0.0.1"
                                    << "81" << 5;
        // A lone E9 byte is not valid UTF-8, so the value is read as Latin-1. The next row has the
        // same letter as valid UTF-8, and both show the same text.
        QTest::newRow("Latin-1 byte") << QByteArray("[Settings]\nIPAddress=caf\xe9\n") << QString::fromLatin1("caf\xe9")
                                      << "80" << 5;
        QTest::newRow("UTF-8") << QByteArray("[Settings]\nIPAddress=caf\xc3\xa9\n") << QString::fromUtf8("caf\xc3\xa9")
                               << "80" << 5;
        // The mark must be skipped, or the first line would not be recognised as the section and
        // both fields would get their defaults.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Settings]\r\nIPAddress=10.0.0.7\r\nPort=81\r\n")
                                         << "10.0.0.7" << "81" << 5;
    }

    void loadSettingsFillsTheFields() {
        QFETCH(QByteArray, file);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(int, difference);
        if (!file.isEmpty()) PutIni(file);
        window_->LoadSettings();
        QCOMPARE(window_->IPAddress->text(), address);
        QCOMPARE(window_->IPPort->text(), port);
        // The cast gives both sides the type int, which QCOMPARE needs.
        QCOMPARE(int(window_->FDifferenceToTurnOn), difference);
        // Loading must not create the file; only saving does.
        QCOMPARE(QFile::exists(kIniFile), !file.isEmpty());
    }

    void unreadableFileGivesDefaults() {
        // A directory under the file's name cannot be read as a file. Loading treats this like a
        // missing file and raises no error.
        QVERIFY(QDir().mkdir(kIniFile));
        window_->LoadSettings();
        QCOMPARE(window_->IPAddress->text(), QStringLiteral("Set to Nerovan's"));
        QCOMPARE(window_->IPPort->text(), QStringLiteral("80"));
        QCOMPARE(int(window_->FDifferenceToTurnOn), 5);
    }

    // The port field starts with "80", so on a first run only the address handler runs.
    void firstRunLeavesTheReadButtonsDisabled() {
        // Enabled beforehand, so that the disabled state can only come from loading. The default
        // address text is no valid address.
        window_->EnableReadButtons(true);
        window_->LoadSettings();
        QVERIFY(!window_->buReadTtures->isEnabled());
        QVERIFY(!window_->buReadRepeatedly->isEnabled());
    }

    void loadedValidAddressEnablesTheReadButtons() {
        // Port 80 is what the field already holds, so it is the loaded address that enables the
        // buttons.
        PutIni("[Settings]\nIPAddress=192.168.0.26\nPort=80\n");
        window_->LoadSettings();
        QVERIFY(window_->buReadTtures->isEnabled());
        QVERIFY(window_->buReadRepeatedly->isEnabled());
    }

    void saveSettingsWritesTheFields() {
        window_->IPAddress->setText(QString::fromUtf8("192.168.0.26"));
        window_->IPPort->setText(QStringLiteral("8080"));
        // 200 is above 127, so it would be written as a negative number if the field were taken as
        // a signed byte.
        window_->FDifferenceToTurnOn = 200;
        window_->SaveSettings();
        QCOMPARE(IniBytes(), std::string("[Settings]\nIPAddress=192.168.0.26\nPort=8080\nDifferenceToTurnOn=200\n"));
    }

    // The file after loading and saving again, byte for byte. Values are rewritten in their normal
    // form, while everything that is not a known key in the settings section has to survive.
    void settingsRoundTrip_data() {
        QTest::addColumn<QByteArray>("before");  // empty: no file
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("first run") << QByteArray()
                                   << QByteArray("[Settings]\nIPAddress=Set to Nerovan's\nPort=80\nDifferenceToTurnOn=5\n");
        // A key already in the file keeps its place and gets its value in decimal; the missing
        // keys are added after it in the order in which they are saved.
        QTest::newRow("0x1F") << QByteArray("[Settings]\nDifferenceToTurnOn=0x1F\n")
                              << QByteArray("[Settings]\nDifferenceToTurnOn=31\nIPAddress=Set to Nerovan's\nPort=80\n");
        QTest::newRow("-1") << QByteArray("[Settings]\nIPAddress=1.2.3.4\nPort=80\nDifferenceToTurnOn=-1\n")
                            << QByteArray("[Settings]\nIPAddress=1.2.3.4\nPort=80\nDifferenceToTurnOn=255\n");
        QTest::newRow("eight F digits") << QByteArray("[Settings]\nIPAddress=1.2.3.4\nPort=80\nDifferenceToTurnOn=0xFFFFFFFF\n")
                                        << QByteArray("[Settings]\nIPAddress=1.2.3.4\nPort=80\nDifferenceToTurnOn=255\n");
        QTest::newRow("300") << QByteArray("[Settings]\nIPAddress=1.2.3.4\nPort=80\nDifferenceToTurnOn=300\n")
                             << QByteArray("[Settings]\nIPAddress=1.2.3.4\nPort=80\nDifferenceToTurnOn=44\n");
        QTest::newRow("empty address") << QByteArray("[Settings]\nIPAddress=\nPort=80\nDifferenceToTurnOn=5\n")
                                       << QByteArray("[Settings]\nIPAddress=\nPort=80\nDifferenceToTurnOn=5\n");
        // The old key line is replaced where it stands, with the program's spelling and without
        // blanks. The missing keys follow it directly, before the comment, and use the file's CR
        // LF. Port=1 belongs to another section and stays, and the last line still has no line
        // end.
        QTest::newRow("other sections, comments, CR LF")
            << QByteArray("; kept\r\n[Other]\r\nPort=1\r\n\r\n[settings]\r\nipaddress = 10.0.0.1 \r\n; note\r\n\r\n[Last]\r\nX=y")
            << QByteArray("; kept\r\n[Other]\r\nPort=1\r\n\r\n[settings]\r\nIPAddress=10.0.0.1\r\nPort=80\r\n"
                          "DifferenceToTurnOn=5\r\n; note\r\n\r\n[Last]\r\nX=y");
        // Fields that were not edited are saved with the bytes they were loaded from, so E9 does
        // not turn into the two bytes of UTF-8.
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("[Settings]\nIPAddress=caf\xe9\nPort=8\xb0\nDifferenceToTurnOn=5\n")
            << QByteArray("[Settings]\nIPAddress=caf\xe9\nPort=8\xb0\nDifferenceToTurnOn=5\n");
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Settings]\r\nIPAddress=10.0.0.7\r\nPort=81\r\nDifferenceToTurnOn=5\r\n")
            << QByteArray("\xEF\xBB\xBF[Settings]\r\nIPAddress=10.0.0.7\r\nPort=81\r\nDifferenceToTurnOn=5\r\n");
        // 1022 letters and an e acute (2 bytes): the cut at 1023 leaves the character out whole.
        QTest::newRow("cut before a character")
            << QByteArray("[Settings]\nIPAddress=") + QByteArray(1022, 'a') + "\xc3\xa9\nPort=80\nDifferenceToTurnOn=5\n"
            << QByteArray("[Settings]\nIPAddress=") + QByteArray(1022, 'a') + "\nPort=80\nDifferenceToTurnOn=5\n";
        // The last line has no line end, so one is added before the new section; otherwise the
        // header would become part of K's value.
        QTest::newRow("section appended") << QByteArray("[Other]\nK=v")
                                          << QByteArray("[Other]\nK=v\n[Settings]\nIPAddress=Set to Nerovan's\n"
                                                        "Port=80\nDifferenceToTurnOn=5\n");
    }

    void settingsRoundTrip() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (!before.isEmpty()) PutIni(before);
        window_->LoadSettings();
        window_->SaveSettings();
        QCOMPARE(IniBytes(), after.toStdString());
    }

    void anEditedFieldIsSavedAsItsUtf8Text() {
        PutIni("[Settings]\nIPAddress=caf\xe9\nPort=80\nDifferenceToTurnOn=5\n");
        window_->LoadSettings();
        // The edit ends the link to the loaded bytes. The whole text is now saved as UTF-8, so the
        // old E9 becomes C3 A9, unlike in the round trip without an edit.
        window_->IPAddress->setText(window_->IPAddress->text() + "!");
        window_->SaveSettings();
        QCOMPARE(IniBytes(), std::string("[Settings]\nIPAddress=caf\xc3\xa9!\nPort=80\nDifferenceToTurnOn=5\n"));
    }

    void failedSaveIsShownNamingTheFile() {
        // The directory stands where the file should go, so the save cannot write it.
        QVERIFY(QDir().mkdir(kIniFile));
        fixture_->app.Guard([this] { window_->SaveSettings(); });
        // Guard takes up the error of the save, and the box is shown only when the pending errors
        // are.
        fixture_->app.ShowPendingErrors();
        const auto& shown = fixture_->boxes.Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, std::string("Unable to write to ./KX70ini.txt."));
        QVERIFY(shown[0].kind == BoxKind::Error);
    }

    void keysWrittenBeforeAFailureStayWritten() {
        window_->IPAddress->setText(QStringLiteral("192.168.0.26"));
        window_->IPPort->setText(QStringLiteral("8080"));
        const test::FileSizeLimit limit(40);
        QVERIFY_THROWS_EXCEPTION(EIniFileException, window_->SaveSettings());
        // The keys are written one after the other, not all at once at the end. The failed port
        // line leaves neither a part of itself nor damage to the lines before it.
        QCOMPARE(IniBytes(), std::string("[Settings]\nIPAddress=192.168.0.26\n"));
    }

private:
    // Passes the bytes on as they are, so rows with a byte-order mark, CR LF or invalid UTF-8
    // reach the file unchanged.
    void PutIni(const QByteArray& bytes) { fixture_->WriteFile(kIniFile, bytes.toStdString()); }

    std::unique_ptr<test::WindowFixture> fixture_;
    // Points at the window inside the fixture; init() sets it anew for each test.
    TKX70f1* window_ = nullptr;
};

QTEST_MAIN(TestSettingsChecks)
#include "SettingsChecksTest.moc"
