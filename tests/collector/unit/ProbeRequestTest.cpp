// What /probe accepts before it reads: address ranges as ProbeAllow writes them, the target,
// and the read's time limit from Prometheus' scrape timeout.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <string>
#include <vector>

#include "collector/config/AddressRanges.h"
#include "collector/probe/ProbeRequest.h"

namespace {

using namespace std::chrono_literals;
using kx70::AddressRange;

// Texts are parsed into address ranges, time limits and probe requests, and both the accepted
// results and the exact refusal messages are compared. Ranges is the shared first step: it parses
// a list and records a test failure if the list is refused, so a typing error in a table shows
// itself. Its result goes to InRanges through Allows, or to ReadProbeRequest together with a
// target and a timeout. The refusal test calls ParseAddressRanges itself, because there the
// returned message is the result.
std::vector<AddressRange> Ranges(const std::string& text) {
    std::vector<AddressRange> ranges;
    const std::string problem = kx70::ParseAddressRanges(text, ranges);
    EXPECT_EQ(problem, "") << text;
    return ranges;
}

bool Allows(const std::vector<AddressRange>& ranges, const std::string& address) {
    sockaddr_storage storage{};
    if (inet_pton(AF_INET, address.c_str(), &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
        // inet_pton fills in only the address bytes; the family must be set by hand for the
        // storage to be readable as a sockaddr.
        storage.ss_family = AF_INET;
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, address.c_str(), &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr), 1) << address;
        storage.ss_family = AF_INET6;
    }
    return kx70::InRanges(ranges, reinterpret_cast<const sockaddr&>(storage));
}

struct RangeCase {
    std::string ranges;
    std::string address;
    bool allowed;
};

TEST(AddressRanges, HoldExactlyTheirAddresses) {
    const std::vector<RangeCase> cases{
        {"192.168.0.0/16", "192.168.255.7", true},
        {"192.168.0.0/16", "192.169.0.1", false},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
        {"10.0.0.0/9", "10.127.255.255", true},
        {"10.0.0.0/9", "10.128.0.0", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "::1", false},
        {"127.0.0.0/8, fd00::/8", "fd12::5", true},
        {"127.0.0.0/8 fd00::/8", "fe80::1", false},
        {"::1", "::1", true},
        {"::/0", "2001:db8::1", true},
        // An IPv4 address written as IPv6 connects to the IPv4 address: judged as that.
        {"127.0.0.0/8", "::ffff:127.0.0.9", true},
        {"10.0.0.0/8", "::ffff:127.0.0.9", false},
        {"::ffff:10.0.0.0/104", "10.200.0.1", true},
        {"", "127.0.0.1", false},
    };
    for (const RangeCase& c : cases) EXPECT_EQ(Allows(Ranges(c.ranges), c.address), c.allowed) << c.ranges << " " << c.address;
}

TEST(AddressRanges, RefuseWhatIsNoRangeWithItsText) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"10.0.0.0/33", "address range \"10.0.0.0/33\": the length after \"/\" must be 0 to 32"},
        {"fd00::/129", "address range \"fd00::/129\": the length after \"/\" must be 0 to 128"},
        {"10.0.0.0/", "address range \"10.0.0.0/\": the length after \"/\" must be 0 to 32"},
        {"10.0.0.0/-1", "address range \"10.0.0.0/-1\": the length after \"/\" must be 0 to 32"},
        {"10.0.0/8", "address range \"10.0.0/8\" is not an IPv4 or IPv6 address with an optional /LENGTH"},
        {"unit.local", "address range \"unit.local\" is not an IPv4 or IPv6 address with an optional /LENGTH"},
        {"192.168.1.5/24",
         "address range \"192.168.1.5/24\" has bits set past its length; the range that holds it is 192.168.1.0/24"},
        {"10.0.0.0/8, fd00::1/8",
         "address range \"fd00::1/8\" has bits set past its length; the range that holds it is fd00::/8"},
    };
    for (const auto& [text, problem] : cases) {
        // The list starts with one range in it. In the last case the first entry is good and the
        // second is refused, so adding entries as they are parsed would leave two here.
        std::vector<AddressRange> ranges = Ranges("127.0.0.1");
        EXPECT_EQ(kx70::ParseAddressRanges(text, ranges), problem);
        ASSERT_EQ(ranges.size(), 1u) << "a refused list leaves the ranges as they were";
    }
}

TEST(ProbeTimeLimit, LeavesAMarginAndStaysWithinTheReadBound) {
    // The limits fit the larger of the timeout less 500 ms and half the timeout, with a ceiling of
    // 10 s. 1.2 s gives 700 ms, as half would be 600; 0.9 s gives 450 ms, as the margin would
    // leave only 400; 15 s would give 14500 ms and is held to 10000.
    const std::vector<std::pair<std::string, std::chrono::milliseconds>> good{
        {"10", 9500ms}, {"15", 10000ms}, {"2.5", 2000ms}, {"1", 500ms}, {"0.5", 250ms}, {"0.9", 450ms}, {"1.2", 700ms},
    };
    for (const auto& [header, limit] : good) EXPECT_EQ(kx70::ProbeTimeLimit(header), limit) << header;
    // Only plain decimals count. Forms that strtod would take, such as 1e1, +2, inf and nan, are
    // refused, and so is a trailing blank. Zero is refused too, so an accepted header stands for a
    // positive time.
    for (const std::string bad : {"", "0", "-1", "abc", "1e1", "+2", "2 ", "inf", "nan", "1,5"})
        EXPECT_EQ(kx70::ProbeTimeLimit(bad), std::nullopt) << bad;
}

struct RequestCase {
    std::string name;
    // nullopt is a request without the parameter, an empty string one that gives it no value; the
    // two get different 400 texts.
    std::optional<std::string> target;
    // Without the header the read gets the full 10000 ms, but a header that can't be read is
    // answered with 400 rather than with that default.
    std::optional<std::string> timeout;
    std::string allowed;
    std::string expected;  // "read NAME HOST PORT MS", or "STATUS text"
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ProbeRequestTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ProbeRequestTable, GivesTheReadOrTheRefusal) {
    const RequestCase& c = GetParam();
    const auto request = kx70::ReadProbeRequest(c.target, c.timeout, Ranges(c.allowed));
    std::string got;
    // The result holds either an order to read or a finished answer. Both are flattened to one
    // string so that the table needs a single column for what is expected.
    if (const auto* order = std::get_if<kx70::ProbeOrder>(&request))
        got = "read " + order->target.name + " " + order->target.host + " " + std::to_string(order->target.port) + " " +
              std::to_string(order->timeLimit.count());
    else
        got = std::to_string(std::get<kx70::ProbeAnswer>(request).status) + " " + std::get<kx70::ProbeAnswer>(request).body;
    EXPECT_EQ(got, c.expected);
}

// An IPv6 host keeps its brackets in the order, and port 80 stands in when none is given. A host
// name can't be judged by range yet, so unit-7.local is let through here, but with an empty
// ProbeAllow even a name gets 403. The case names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, ProbeRequestTable,
    ::testing::Values(
        RequestCase{"address_and_port", "127.0.0.5:8080", "10", "127.0.0.0/8", "read 127.0.0.5:8080 127.0.0.5 8080 9500"},
        RequestCase{"port_80_without_timeout", "10.1.2.3", std::nullopt, "10.0.0.0/8", "read 10.1.2.3 10.1.2.3 80 10000"},
        RequestCase{"ipv6", "[fd00::7]:81", "3", "fd00::/8", "read [fd00::7]:81 [fd00::7] 81 2500"},
        RequestCase{"name_checked_when_connecting", "unit-7.local:80", "3", "10.0.0.0/8",
                    "read unit-7.local:80 unit-7.local 80 2500"},
        RequestCase{"outside", "10.0.0.1:80", "10", "127.0.0.0/8", "403 target 10.0.0.1 lies outside ProbeAllow\n"},
        RequestCase{"ipv6_outside", "[::1]:80", "10", "127.0.0.0/8", "403 target [::1] lies outside ProbeAllow\n"},
        RequestCase{"mapped_outside", "[::ffff:10.0.0.1]", "10", "127.0.0.0/8",
                    "403 target [::ffff:10.0.0.1] lies outside ProbeAllow\n"},
        RequestCase{"probes_off", "127.0.0.1", "10", "", "403 probes are off: ProbeAllow names no address range\n"},
        RequestCase{"name_while_probes_off", "localhost", "10", "", "403 probes are off: ProbeAllow names no address range\n"},
        RequestCase{"no_target", std::nullopt, "10", "127.0.0.0/8", "400 no target: ask /probe?target=ADDRESS[:PORT]\n"},
        RequestCase{"empty_target", "", "10", "127.0.0.0/8", "400 target: no address given\n"},
        RequestCase{"url_as_target", "http://127.0.0.1/", "10", "127.0.0.0/8",
                    "400 target: \"http://127.0.0.1/\": addresses are host names or IP addresses, without "
                    "\"http://\" or a path; write 127.0.0.1\n"},
        RequestCase{"bad_port", "127.0.0.1:0", "10", "127.0.0.0/8", "400 target: port \"0\" is not a number from 1 to 65535\n"},
        RequestCase{"bad_timeout", "127.0.0.1", "soon", "127.0.0.0/8",
                    "400 X-Prometheus-Scrape-Timeout-Seconds: \"soon\" is not a positive number of seconds\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
