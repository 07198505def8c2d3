/*
 * Checks ParseUnitOptions, which turns the words of a command line into options, a request for
 * help or an error text. First come the defaults and a full valid line, then a table of refused
 * lines whose messages are compared word for word. HostAndPort and the usage text are checked
 * along the way. The words go in as views, so the tests keep the strings alive in a vector while
 * parsing runs.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/UnitOptions.h"

namespace kx70::unit {
namespace {

// The views point into the strings of the argument, so that vector must outlive the result.
// Callers therefore pass a named vector or the test parameter, not a temporary.
std::vector<std::string_view> Words(const std::vector<std::string>& words) {
    return {words.begin(), words.end()};
}

TEST(UnitOptions, DefaultsServeFourTemperaturesOnTheAddressKx70Reads) {
    ParsedOptions parsed = ParseUnitOptions({});
    EXPECT_EQ(parsed.error, "");
    EXPECT_FALSE(parsed.showHelp);
    EXPECT_EQ(parsed.options.address, "127.0.0.70");
    EXPECT_EQ(parsed.options.port, 80);
    EXPECT_EQ(parsed.options.sensors, 4);
    EXPECT_FALSE(parsed.options.percent);
    EXPECT_EQ(parsed.options.delayMs, 0);
    EXPECT_EQ(parsed.options.status, 200);
    // The default 0 cannot be asked for on the command line, where --fail-every starts at 1.
    EXPECT_EQ(parsed.options.failEvery, 0);
    EXPECT_EQ(parsed.options.swing, 1);
}

TEST(UnitOptions, ReadsEveryOptionInBothSpellings) {
    // Mixes the two spellings, a value in the next word and a value after "=". The values all
    // differ from the defaults, so an option that was read but not stored would show up.
    std::vector<std::string> words{"--address", "127.0.0.9", "--port=8080", "--sensors", "9", "--percent",
                                   "--delay-ms=250", "--status", "404", "--fail-every=3", "--swing", "5"};
    ParsedOptions parsed = ParseUnitOptions(Words(words));
    // ASSERT, because the fields say little once parsing has failed.
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.address, "127.0.0.9");
    EXPECT_EQ(parsed.options.port, 8080);
    EXPECT_EQ(parsed.options.sensors, 9);
    EXPECT_TRUE(parsed.options.percent);
    EXPECT_EQ(parsed.options.delayMs, 250);
    EXPECT_EQ(parsed.options.status, 404);
    EXPECT_EQ(parsed.options.failEvery, 3);
    EXPECT_EQ(parsed.options.swing, 5);
}

TEST(UnitOptions, HelpInEitherSpelling) {
    for (std::string word : {"--help", "-h"}) {
        std::vector<std::string> words{word};
        EXPECT_TRUE(ParseUnitOptions(Words(words)).showHelp) << word;
    }
}

TEST(UnitOptions, AcceptsAnIpv6Address) {
    std::vector<std::string> words{"--address=::1"};
    ParsedOptions parsed = ParseUnitOptions(Words(words));
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.address, "::1");
    // An IPv6 address goes into brackets, as its own colons would otherwise run into the port:
    // "::1:80" could be read as an address. IPv4 stays as it is.
    EXPECT_EQ(HostAndPort(parsed.options.address, 80), "[::1]:80");
    EXPECT_EQ(HostAndPort("127.0.0.70", 80), "127.0.0.70:80");
}

struct BadCommandLine {
    std::vector<std::string> words;
    std::string error;
};

void PrintTo(const BadCommandLine& c, std::ostream* out) {
    // The quotes make a leading space visible, as in ' 3'.
    for (const auto& word : c.words) *out << "'" << word << "' ";
}

class UnitOptionsRefuse : public testing::TestWithParam<BadCommandLine> {};

// Compares the whole message, so a change of wording or of a limit in the parser has to be made in
// the table too. The tests of the running program expect some of the same texts after "kx70-unit:
// ".
TEST_P(UnitOptionsRefuse, WithAClearMessage) {
    EXPECT_EQ(ParseUnitOptions(Words(GetParam().words)).error, GetParam().error);
}

// Many number rows lie one step outside the range, such as 0 and 65536 for the port or 21 for the
// swing. "8o" must be refused as a whole and not read as 8. "--port" lacks a value, while
// "--port=" has an empty one and gets the range message. The "-1" after --delay-ms is taken as its
// value, not as an unknown option. In the last row a valid option comes first and must not hide
// the error behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitOptionsRefuse,
    testing::Values(
        BadCommandLine{{"--colour"}, "unknown option '--colour'"},
        BadCommandLine{{"-x"}, "unknown option '-x'"},
        BadCommandLine{{"extra"}, "unexpected argument 'extra'"},
        BadCommandLine{{"--port"}, "option '--port' needs a value"},
        BadCommandLine{{"--address"}, "option '--address' needs a value"},
        BadCommandLine{{"--percent=yes"}, "option '--percent' takes no value"},
        BadCommandLine{{"--help=1"}, "option '--help' takes no value"},
        BadCommandLine{{"--port", "0"}, "--port: '0' is not a whole number from 1 to 65535"},
        BadCommandLine{{"--swing=21"}, "--swing: '21' is not a whole number from 1 to 20"},
        BadCommandLine{{"--port=65536"}, "--port: '65536' is not a whole number from 1 to 65535"},
        BadCommandLine{{"--port", "8o"}, "--port: '8o' is not a whole number from 1 to 65535"},
        BadCommandLine{{"--port="}, "--port: '' is not a whole number from 1 to 65535"},
        BadCommandLine{{"--sensors", "0"}, "--sensors: '0' is not a whole number from 1 to 9"},
        BadCommandLine{{"--sensors", "10"}, "--sensors: '10' is not a whole number from 1 to 9"},
        BadCommandLine{{"--sensors", " 3"}, "--sensors: ' 3' is not a whole number from 1 to 9"},
        BadCommandLine{{"--delay-ms", "-1"}, "--delay-ms: '-1' is not a whole number from 0 to 60000"},
        BadCommandLine{{"--status", "99"}, "--status: '99' is not a whole number from 100 to 599"},
        BadCommandLine{{"--fail-every", "0"}, "--fail-every: '0' is not a whole number from 1 to 1000000"},
        BadCommandLine{{"--address", "unit.local"}, "--address: 'unit.local' is not an IPv4 or IPv6 address"},
        BadCommandLine{{"--address", "127.0.0.256"}, "--address: '127.0.0.256' is not an IPv4 or IPv6 address"},
        BadCommandLine{{"--sensors", "3", "--port", "x"}, "--port: 'x' is not a whole number from 1 to 65535"}));

TEST(UnitOptions, UsageNamesEveryOptionAndTheCapabilityHint) {
    std::string usage = UnitUsage();
    for (const char* option :
         {"--address", "--port", "--sensors", "--percent", "--delay-ms", "--status", "--fail-every", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The same setcap words are expected in the message for a refused low port, so the help and
    // the failure give the same advice.
    EXPECT_NE(usage.find("setcap cap_net_bind_service=+ep"), std::string::npos);
}

}  // namespace
}  // namespace kx70::unit
