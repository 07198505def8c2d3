/*
 * Checks both naming modes of DataLogFileName: a fixed name takes nothing from the stamp, a dated
 * one takes its first twelve digits.
 */
#include <gtest/gtest.h>

#include "core/DataLogName.h"

namespace kx70 {
namespace {

struct NameCase {
    bool fixedName;
    const char* timeStamp;
    const char* fileName;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << (c.fixedName ? "fixed, " : "dated, ") << c.timeStamp; }

class DataLogNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DataLogNameTest, FixedOrDatedToTheMinute) {
    EXPECT_EQ(DataLogFileName(GetParam().fixedName, GetParam().timeStamp), GetParam().fileName);
}

// Stamps ending in 12 and 59 seconds within 14:30 must give the same dated name, because the
// seconds are cut off.
INSTANTIATE_TEST_SUITE_P(Names, DataLogNameTest,
                         ::testing::Values(NameCase{true, "20050628143012", "./KX70Data.txt"},
                                           NameCase{false, "20050628143012", "./KX70d200506281430.txt"},
                                           NameCase{false, "20050628143059", "./KX70d200506281430.txt"},
                                           NameCase{false, "19991231235959", "./KX70d199912312359.txt"}));

}  // namespace
}  // namespace kx70
