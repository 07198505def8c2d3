/*
 * Tables of texts paired with the verdict expected from IsValidIPAddress and IsValidPort. Both
 * fixtures take the same case type, so a new case is one more table entry. The address tables pin
 * down a lenient reading of each part, the port table a strict one of digits alone.
 */
#include "fetch/AddressChecks.h"

#include <gtest/gtest.h>

#include <string>

namespace kx70 {
namespace {

struct CheckCase {
    std::string text;
    bool valid;
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) {
    // A failing case prints its parameter through this, so the million-character texts are cut to
    // 40 characters and told apart by their length.
    if (c.text.size() > 40) return out << "'" << c.text.substr(0, 40) << "...' (" << c.text.size() << " characters)";
    return out << "'" << c.text << "'";
}

class IsValidIPAddressTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(IsValidIPAddressTest, JudgesTheText) { EXPECT_EQ(IsValidIPAddress(GetParam().text), GetParam().valid); }

INSTANTIATE_TEST_SUITE_P(
    DottedAddresses, IsValidIPAddressTest,
    ::testing::Values(CheckCase{"192.168.0.26", true}, CheckCase{"0.0.0.0", true}, CheckCase{"255.255.255.255", true},
                      CheckCase{"192.168.0.256", false}, CheckCase{"192.168.0", false},
                      CheckCase{"192.168.0.26.5", false}, CheckCase{"192.168.0.00001", true},
                      CheckCase{"19216.1.1.1", false}, CheckCase{"1.2.3.4.", false}, CheckCase{"", false},
                      CheckCase{"...", false}, CheckCase{"1..2.3", false}, CheckCase{"10.0.0.1:80", false},
                      CheckCase{"Set to Nerovan's", false}));

// Leading blanks, a sign and hexadecimal after $ are accepted while the value stays within 0 to
// 255: $C0 is 192 and passes, $100 is 256 and fails. A blank after the digits fails.
INSTANTIATE_TEST_SUITE_P(
    PartForms, IsValidIPAddressTest,
    ::testing::Values(CheckCase{" 10.0.0.1", true}, CheckCase{"10. 0. 0. 1", true}, CheckCase{"10.0.0.1 ", false},
                      CheckCase{"$C0.168.0.1", true}, CheckCase{"$c0.168.0.1", true}, CheckCase{"$100.1.2.3", false},
                      CheckCase{"-0.1.2.3", true}, CheckCase{"-1.1.2.3", false}, CheckCase{"+1.2.3.4", true},
                      CheckCase{" 1 2.1.1.1", false}, CheckCase{"1.1.1. 1 2", false},
                      // Only the first four characters of a part count: '   1' converts.
                      CheckCase{"   12.1.1.1", true}, CheckCase{"1.2.3.255x", false}, CheckCase{"1.2.3.0255x", true}));

// The last part runs to the end of the text, further dots included. With '0000' in front the dots
// lie beyond the four characters that count; after a single '4' they fall among them and the text
// fails.
INSTANTIATE_TEST_SUITE_P(
    VeryLongTexts, IsValidIPAddressTest,
    ::testing::Values(CheckCase{"1.2.3.0" + std::string(1000000, '0'), true},
                      CheckCase{"1.2.3.0000" + std::string(1000000, '.'), true},
                      CheckCase{"1.2.3.4" + std::string(1000000, '.'), false},
                      CheckCase{std::string(1000000, '1') + ".2.3.4", false},
                      CheckCase{"1.2.3.4" + std::string(1000000, '5'), false}));

class IsValidPortTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(IsValidPortTest, JudgesTheText) { EXPECT_EQ(IsValidPort(GetParam().text), GetParam().valid); }

// There is no upper limit: 99999 passes, and so does a number of 100000 digits, too long for any
// built-in integer.
INSTANTIATE_TEST_SUITE_P(Ports, IsValidPortTest,
                         ::testing::Values(CheckCase{"", false}, CheckCase{"8080", true}, CheckCase{"0", true},
                                           CheckCase{"99999", true}, CheckCase{"80a", false}, CheckCase{" 80", false},
                                           CheckCase{"-80", false}, CheckCase{"+80", false},
                                           CheckCase{std::string(100000, '9'), true}));

}  // namespace
}  // namespace kx70
