// The status page: every outside text is escaped with its control characters visible, and the
// page says what people look for, a unit's last error with its time among it.
#include <gtest/gtest.h>

#include <string>

#include "collector/metrics/StatusPage.h"

namespace kx70 {
namespace {

struct HtmlCase {
    const char* what;
    // A std::string rather than a C string, since cases hold NUL bytes and bytes that are not
    // valid UTF-8.
    std::string bytes;
    std::string written;
};

// gtest finds this overload by the parameter's type, so it must stay in the type's namespace; a
// failing case is then listed by its label instead of by the object's raw bytes.
void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.what; }

class HtmlTextTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlTextTest, IsEscaped) {
    std::string out;
    AppendHtmlText(out, GetParam().bytes);
    EXPECT_EQ(out, GetParam().written);
}

// Literals are split where a following character would join the escape: "\xBC" "che" would
// otherwise read on into the hex digit c, and "\0" "1" would become the octal escape \01. The
// length 8 keeps the bytes behind the NUL, which a plain C string would lose. A control byte
// becomes the picture at U+2400 plus its value, so 0x0D gives U+240D; DEL has its own, U+2421. A
// byte that is not UTF-8 is taken as Latin-1: B0 becomes C2 B0.
INSTANTIATE_TEST_SUITE_P(
    Texts, HtmlTextTest,
    ::testing::Values(HtmlCase{"plain", "Room 1", "Room 1"},
                      HtmlCase{"markup", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
                      HtmlCase{"ampersand first", "&lt;", "&amp;lt;"},
                      HtmlCase{"attribute breakers", "\" onmouseover='x'", "&quot; onmouseover=&#39;x&#39;"},
                      HtmlCase{"UTF-8 stays", "K\xC3\xBC" "che", "K\xC3\xBC" "che"},
                      HtmlCase{"Latin-1 byte", "\xB0" "C", "\xC2\xB0" "C"},
                      HtmlCase{"bytes that would start a tag in another charset", "\xBC\xBE", "\xC2\xBC\xC2\xBE"},
                      HtmlCase{"line breaks as pictures", "Bad\r\nRequest", "Bad\u240D\u240ARequest"},
                      HtmlCase{"NUL, escape and DEL as pictures", std::string("2\0" "1\x1B[2J\x7F", 8),
                               "2\u24001\u241B[2J\u2421"},
                      HtmlCase{"picture beside an escape", "<\t>", "&lt;\u2409&gt;"}));

struct TimeCase {
    const char* what;
    // Milliseconds since 1970 in UTC; 0 means that the moment has not come yet and is written as
    // "never".
    std::int64_t unixMs;
    std::string written;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.what; }

class UtcTimeTextTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTimeTextTest, ReadsAsUtc) { EXPECT_EQ(UtcTimeText(GetParam().unixMs), GetParam().written); }

// Milliseconds are cut off, not rounded: 1765797248999 still reads 11:14:08, where rounding would
// give 11:14:09.
INSTANTIATE_TEST_SUITE_P(Times, UtcTimeTextTest,
                         ::testing::Values(TimeCase{"never", 0, "never"},
                                           TimeCase{"milliseconds dropped", 1765797248999, "2025-12-15 11:14:08 UTC"},
                                           TimeCase{"leap day", 951782400000, "2000-02-29 00:00:00 UTC"}));

// One unit that is up and one that is down, with markup and quotes in the sensor names and in the
// error, so that a text written raw into the page would show up as a tag.
CollectorSnapshot HostileState() {
    UnitSnapshot up;
    up.name = "hall";
    up.address = "127.0.0.70";
    up.up = true;
    up.lastGoodReadUnixMs = 1765797248000;
    // 45.3f is not exactly 45.3 in binary; the page must still show the short 45.3.
    up.sensors = {{1, "<b>Room</b>", 21.5f, "deg"}, {2, "Rel. \"humidity\"", 45.3f, "%"}};

    UnitSnapshot down;
    down.name = "cellar";
    down.address = "cellar.local:8080";
    down.lastError = "HTTP/1.0 500 <img src=x onerror=alert(1)>";
    down.lastErrorUnixMs = 1765797248500;
    // The second value is the time of the snapshot itself, 11:14:09, which the page's summary line
    // shows.
    return {{up, down}, 1765797249000};
}

TEST(StatusPageTest, ShowsEachUnitWithItsTextsEscaped) {
    const std::string page = RenderStatusPage(HostileState());
    EXPECT_NE(page.find("<a href=\"/metrics\">"), std::string::npos);
    EXPECT_NE(page.find("1 of 2 units up at 2025-12-15 11:14:09 UTC"), std::string::npos);
    // The whole row is matched in one piece, so a changed, missing or reordered cell fails; the
    // empty cell is the last error of a unit that has had none.
    EXPECT_NE(page.find("<tr><td>hall</td><td>127.0.0.70</td><td class=\"up\">up</td><td>2025-12-15 11:14:08 UTC</td>"
                        "<td></td><td><ul><li>&lt;b&gt;Room&lt;/b&gt;: 21.5 deg</li>"
                        "<li>Rel. &quot;humidity&quot;: 45.3 %</li></ul></td></tr>"),
              std::string::npos)
        << page;
    // The last good read was not set for this unit, so its cell says "never"; with no sensors the
    // last cell is empty, without even a list.
    EXPECT_NE(page.find("<tr><td>cellar</td><td>cellar.local:8080</td><td class=\"down\">down</td><td>never</td>"
                        "<td>at 2025-12-15 11:14:08 UTC: HTTP/1.0 500 &lt;img src=x onerror=alert(1)&gt;</td><td></td></tr>"),
              std::string::npos)
        << page;
    // The state names no shard, so the page must not mention one.
    EXPECT_EQ(page.find("Shard"), std::string::npos);
    // Searched in the whole page, not just the row, so the page's own markup may hold no img or
    // script tag either.
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

// The last error cell of a unit's row: empty before any error, the error with its time while
// the unit is down, and marked as past once the unit reads again.
struct LastErrorCase {
    const char* what;
    bool up;
    std::string lastError;
    std::int64_t lastErrorUnixMs;
    // The expected cell with its td tags, as the class "past" is part of what is checked.
    std::string cell;
};

void PrintTo(const LastErrorCase& c, std::ostream* os) { *os << c.what; }

class LastErrorTest : public ::testing::TestWithParam<LastErrorCase> {};

TEST_P(LastErrorTest, ShowsTheErrorWithItsTime) {
    UnitSnapshot unit;
    unit.name = "hall";
    unit.address = "127.0.0.70";
    unit.up = GetParam().up;
    // The good read at 11:14:10 lies after the cases' error at 11:14:08, which makes that error a
    // past one for a unit that is up; 0 gives "never" for a unit that is down.
    unit.lastGoodReadUnixMs = unit.up ? 1765797250000 : 0;
    unit.lastError = GetParam().lastError;
    unit.lastErrorUnixMs = GetParam().lastErrorUnixMs;
    const std::string page = RenderStatusPage({{unit}, 1765797251000});
    // Built from the opening tr to the line's end, so the error cell is checked in its place
    // between the last good read and the empty sensor cell.
    const std::string row = std::string("<tr><td>hall</td><td>127.0.0.70</td>") +
                            (unit.up ? "<td class=\"up\">up</td><td>2025-12-15 11:14:10 UTC</td>"
                                     : "<td class=\"down\">down</td><td>never</td>") +
                            GetParam().cell + "<td></td></tr>\n";
    EXPECT_NE(page.find(row), std::string::npos) << page;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LastErrorTest,
    ::testing::Values(
        LastErrorCase{"never failed", true, "", 0, "<td></td>"},
        LastErrorCase{"down", false, "Connection refused (Error #111)", 1765797248500,
                      "<td>at 2025-12-15 11:14:08 UTC: Connection refused (Error #111)</td>"},
        LastErrorCase{"up again", true, "Connection refused (Error #111)", 1765797248500,
                      "<td class=\"past\">earlier, at 2025-12-15 11:14:08 UTC: Connection refused (Error #111)</td>"},
        LastErrorCase{"control bytes of the unit's answer", false, "HTTP/1.0 500 Bad\rForged: 1\n\x1B[31m", 1765797248500,
                      "<td>at 2025-12-15 11:14:08 UTC: HTTP/1.0 500 Bad\u240DForged: 1\u240A\u241B[31m</td>"}));

TEST(StatusPageTest, SaysWhichShardThisInstanceIs) {
    CollectorSnapshot snapshot = HostileState();
    // Shown as given, "1/3". The 2 in the sentence counts the snapshot's units, the one that is
    // down included; the 7 comes from unitsOfAllShards.
    snapshot.shard = {1, 3};
    snapshot.unitsOfAllShards = 7;
    const std::string page = RenderStatusPage(snapshot);
    EXPECT_NE(page.find("<p>Shard 1/3: this instance reads 2 of the 7 configured units.</p>"), std::string::npos) << page;
}

// The MQTT output's line: connected, or not with the last problem and its time, the broker's
// name escaped like any outside text; no line without an [MQTT] section.
TEST(StatusPageTest, SaysWhetherMqttIsConnected) {
    const CollectorSnapshot snapshot = HostileState();
    // A default OwnHealth holds no MQTT state, and then the word must not appear anywhere on the
    // page.
    EXPECT_EQ(RenderStatusPage(snapshot, OwnHealth{}).find("MQTT"), std::string::npos);
    OwnHealth own;
    own.mqtt = MqttHealth{"mqtt://b<x>:1883", "kx70d-h", true, 12, 0, 0, ""};
    EXPECT_NE(RenderStatusPage(snapshot, own)
                  .find("<p>MQTT: connected to mqtt://b&lt;x&gt;:1883 as kx70d-h; 12 messages taken by the broker, 0 failed.</p>"),
              std::string::npos);
    // The counts stay on the line while disconnected; the client name gives way to the last
    // problem and its time.
    own.mqtt->connected = false;
    own.mqtt->lastConnectFailureUnixMs = 1765790000000;
    own.mqtt->lastProblem = "refused the connection";
    EXPECT_NE(RenderStatusPage(snapshot, own)
                  .find("<p>MQTT: <strong>not connected</strong> to mqtt://b&lt;x&gt;:1883 (refused the connection, "
                        "2025-12-15 09:13:20 UTC); 12 messages taken by the broker, 0 failed.</p>"),
              std::string::npos)
        << RenderStatusPage(snapshot, own);
}

}  // namespace
}  // namespace kx70
