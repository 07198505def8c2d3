/*
 * Checks the message that BindFailureText builds from an address, a port and an errno value. The
 * rows of the table at the end go one by one through a single test body, which compares how the
 * text begins and then looks for the advice, or demands that nothing follows when the row has
 * none.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "tools/BindFailure.h"

namespace kx70::unit {
namespace {

struct BindCase {
    std::string name;
    std::string address;
    int port;
    int error;
    std::string start;  // how the message begins
    std::string hint;   // what it tells to do; empty when there is nothing to tell
};

void PrintTo(const BindCase& c, std::ostream* out) { *out << c.name; }

class BindFailure : public testing::TestWithParam<BindCase> {};

TEST_P(BindFailure, SaysWhyAndWhatToDo) {
    const BindCase& c = GetParam();
    std::string text = BindFailureText(c.address, c.port, c.error, "/opt/kx70/bin/kx70-unit");
    EXPECT_TRUE(text.starts_with(c.start)) << text;
    // An empty hint makes the check stricter. HighPortDenied must equal its start plus a full
    // stop, so advice added for port 8080 would fail, whereas a search for an empty hint would
    // match whatever the text says.
    if (c.hint.empty()) EXPECT_EQ(text, c.start + ".");
    else EXPECT_NE(text.find(c.hint), std::string::npos) << text;
}

// Asked of the C library at run time, since the wording of strerror may differ between systems.
const std::string kDenied = std::strerror(EACCES);

INSTANTIATE_TEST_SUITE_P(
    Cases, BindFailure,
    testing::Values(
        BindCase{"Port80Denied", "127.0.0.70", 80, EACCES, "cannot listen on 127.0.0.70:80: " + kDenied,
                 "root or the cap_net_bind_service capability. Grant it once with:\n"
                 "  sudo setcap cap_net_bind_service=+ep /opt/kx70/bin/kx70-unit\n"},
        BindCase{"LowPortNotPermitted", "127.0.0.70", 1023, EPERM, "cannot listen on 127.0.0.70:1023: ",
                 "sudo setcap cap_net_bind_service=+ep"},
        BindCase{"HighPortDenied", "127.0.0.70", 8080, EACCES, "cannot listen on 127.0.0.70:8080: " + kDenied, ""},
        BindCase{"InUse", "127.0.0.70", 80, EADDRINUSE,
                 "cannot listen on 127.0.0.70:80: " + std::string(std::strerror(EADDRINUSE)),
                 "another kx70-unit, listens there"},
        BindCase{"NotThisMachine", "10.1.2.3", 80, EADDRNOTAVAIL, "cannot listen on 10.1.2.3:80: ",
                 "use a loopback address such as 127.0.0.70"},
        BindCase{"Ipv6", "::1", 80, EADDRINUSE, "cannot listen on [::1]:80: ", "Stop it"},
        BindCase{"UnknownCause", "127.0.0.70", 80, 0, "cannot listen on 127.0.0.70:80", ""}),
    [](const testing::TestParamInfo<BindCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kx70::unit
