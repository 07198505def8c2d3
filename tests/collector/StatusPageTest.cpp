// The status page: every text a unit sent is escaped, and the page says what people look for.
#include <gtest/gtest.h>

#include <string>

#include "collector/metrics/StatusPage.h"

namespace kx70 {
namespace {

// One row of the escaping table. AppendHtmlText gets bytes and must add exactly written, while
// what only names the row in a failure message.
struct HtmlCase {
    const char* what;
    std::string bytes;
    std::string written;
};

// GoogleTest finds this overload by argument type, so a failing row is reported by its description
// rather than as a dump of the struct's bytes.
void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.what; }

class HtmlTextTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlTextTest, IsEscaped) {
    std::string out;
    // The text is appended to what out already holds; starting from an empty string, the
    // comparison sees just this call's output.
    AppendHtmlText(out, GetParam().bytes);
    EXPECT_EQ(out, GetParam().written);
}

// The ampersand row holds text that already looks escaped: its & must become &amp;amp; once,
// giving &amp;lt; and not a bare &lt;. A byte that is not valid UTF-8 is taken as Latin-1, so 0xB0
// becomes C2 B0. Literals are split after a hex escape because a following c or C would be read as
// another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, HtmlTextTest,
    ::testing::Values(HtmlCase{"plain", "Room 1", "Room 1"},
                      HtmlCase{"markup", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
                      HtmlCase{"ampersand first", "&lt;", "&amp;lt;"},
                      HtmlCase{"attribute breakers", "\" onmouseover='x'", "&quot; onmouseover=&#39;x&#39;"},
                      HtmlCase{"UTF-8 stays", "K\xC3\xBC" "che", "K\xC3\xBC" "che"},
                      HtmlCase{"Latin-1 byte", "\xB0" "C", "\xC2\xB0" "C"},
                      HtmlCase{"bytes that would start a tag in another charset", "\xBC\xBE", "\xC2\xBC\xC2\xBE"}));

struct TimeCase {
    const char* what;
    std::int64_t unixMs;
    std::string written;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.what; }

class UtcTimeTextTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTimeTextTest, ReadsAsUtc) { EXPECT_EQ(UtcTimeText(GetParam().unixMs), GetParam().written); }

// Zero stands for no time at all, not for 1970. The 999 ms are cut off and not rounded up:
// 1765797248999 stays at second 08.
INSTANTIATE_TEST_SUITE_P(Times, UtcTimeTextTest,
                         ::testing::Values(TimeCase{"never", 0, "never"},
                                           TimeCase{"milliseconds dropped", 1765797248999, "2025-12-15 11:14:08 UTC"},
                                           TimeCase{"leap day", 951782400000, "2000-02-29 00:00:00 UTC"}));

CollectorSnapshot HostileState() {
    UnitSnapshot up;
    up.name = "hall";
    up.address = "127.0.0.70";
    up.up = true;
    up.lastGoodReadUnixMs = 1765797248000;
    up.sensors = {{1, "<b>Room</b>", 21.5f, "deg"}, {2, "Rel. \"humidity\"", 45.3f, "%"}};

    // This unit keeps its default time of last good read, which the page must show as never.
    UnitSnapshot down;
    down.name = "cellar";
    down.address = "cellar.local:8080";
    down.lastError = "HTTP/1.0 500 <img src=x onerror=alert(1)>";
    CollectorSnapshot snapshot;
    snapshot.units = {up, down};
    // One second after the last good read, so the page's own time (11:14:09) cannot be mistaken
    // for the unit's (11:14:08).
    snapshot.takenUnixMs = 1765797249000;
    return snapshot;
}

TEST(StatusPageTest, ShowsEachUnitWithItsTextsEscaped) {
    const std::string page = RenderStatusPage(HostileState());
    EXPECT_NE(page.find("<a href=\"/metrics\">"), std::string::npos);
    EXPECT_NE(page.find("1 of 2 units up at 2025-12-15 11:14:09 UTC"), std::string::npos);
    // The row is searched for as one piece, which also ties each cell to its unit and fixes the
    // column order. The empty cell is the error of a unit that has none.
    EXPECT_NE(page.find("<tr><td>hall</td><td>127.0.0.70</td><td class=\"up\">up</td><td>2025-12-15 11:14:08 UTC</td>"
                        "<td></td><td><ul><li>&lt;b&gt;Room&lt;/b&gt;: 21.5 deg</li>"
                        "<li>Rel. &quot;humidity&quot;: 45.3 %</li></ul></td></tr>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<tr><td>cellar</td><td>cellar.local:8080</td><td class=\"down\">down</td><td>never</td>"
                        "<td>HTTP/1.0 500 &lt;img src=x onerror=alert(1)&gt;</td><td></td></tr>"),
              std::string::npos)
        << page;
    // A snapshot with no shard set must not mention one. The two searches after it cover the whole
    // page, so a raw copy of a text beside the escaped one would fail too.
    EXPECT_EQ(page.find("Shard"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(StatusPageTest, SaysWhichShardThisInstanceIs) {
    CollectorSnapshot snapshot = HostileState();
    snapshot.shard = {1, 3};
    // Two units in the snapshot and seven in all: different numbers, so swapped counts would show.
    snapshot.unitsOfAllShards = 7;
    const std::string page = RenderStatusPage(snapshot);
    EXPECT_NE(page.find("<p>Shard 1/3: this instance reads 2 of the 7 configured units.</p>"), std::string::npos) << page;
}

}  // namespace
}  // namespace kx70
