/*
 * Runs CountCommandLineParams over literal argument vectors: the program name in front is left out
 * and empty words do not count, so {"kx70", "", "-platform"} gives 1.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Case {
    std::vector<const char*> argv;
    int expected;
};

// The quotes keep an empty argument visible in a failure message.
void PrintTo(const Case& c, std::ostream* out) {
    for (const auto& word : c.argv) *out << "'" << word << "' ";
}

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, CountsNonEmptyParameters) {
    const Case& c = GetParam();
    EXPECT_EQ(kx70::CountCommandLineParams(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Parameters, CommandLineTest,
                         ::testing::Values(Case{{"kx70"}, 0}, Case{{"kx70", "x"}, 1}, Case{{"kx70", ""}, 0},
                                           Case{{"kx70", "", "-platform"}, 1}, Case{{"kx70", "a", "b"}, 2}));

}  // namespace
