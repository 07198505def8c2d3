// The bytes an answer sends: the bound on pages not yet taken by their clients, and which
// body goes out to a client that takes gzip or not.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "collector/web/AnswerBytes.h"
#include "collector/web/GzipEncoding.h"
#include "support/HttpFetch.h"

namespace kx70 {
namespace {

// One step against a budget of 100 bytes: a page of size taken (expecting whether it may go
// out), or a page of size released.
struct BudgetStep {
    bool take;
    std::size_t size;
    bool allowed = true;  // for a take
};

struct BudgetCase {
    const char* what;
    std::vector<BudgetStep> steps;
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.what; }

BudgetStep Take(std::size_t size, bool allowed) { return {true, size, allowed}; }
BudgetStep Release(std::size_t size) { return {false, size}; }

class PendingAnswerBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(PendingAnswerBudgetTest, HoldsPagesToTheLimitButOneAlwaysGoesOut) {
    PendingAnswerBudget budget(100);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const BudgetStep& step = GetParam().steps[i];
        if (step.take)
            EXPECT_EQ(budget.Take(step.size), step.allowed) << "step " << i << ": a page of " << step.size;
        else
            budget.Release(step.size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PendingAnswerBudgetTest,
    ::testing::Values(
        BudgetCase{"pages up to the limit", {Take(60, true), Take(40, true), Take(1, false)}},
        BudgetCase{"a page alone larger than the limit", {Take(1000, true), Take(1, false)}},
        BudgetCase{"a page of nothing while others wait", {Take(100, true), Take(0, true)}},
        BudgetCase{"a page beyond the limit while another waits", {Take(10, true), Take(91, false), Take(90, true)}},
        BudgetCase{"room again once a page has gone", {Take(70, true), Take(70, false), Release(70), Take(70, true)}},
        BudgetCase{"a refused page takes no room", {Take(50, true), Take(200, false), Take(50, true)}},
        BudgetCase{"alone again once all have gone",
                   {Take(1000, true), Take(60, false), Release(1000), Take(1000, true)}}),
    [](const auto& info) { return std::to_string(info.index); });

RouteAnswer Page(std::string body, std::shared_ptr<const std::string> gzipped = nullptr) {
    RouteAnswer answer;
    answer.body = std::move(body);
    answer.gzipped = std::move(gzipped);
    return answer;
}

TEST(PageBytesForTest, PlainForAClientWithoutGzip) {
    RouteAnswer answer = Page("kx70_unit_up 1\n", std::make_shared<const std::string>("made before"));
    const PageBytes bytes = PageBytesFor(answer, false);
    EXPECT_FALSE(bytes.gzipped);
    EXPECT_EQ(bytes.bytes, "kx70_unit_up 1\n");
}

TEST(PageBytesForTest, GzippedNowForAClientThatTakesIt) {
    RouteAnswer answer = Page("kx70_unit_up 1\n");
    const PageBytes bytes = PageBytesFor(answer, true);
    EXPECT_TRUE(bytes.gzipped);
    EXPECT_EQ(test::Gunzip(bytes.bytes), "kx70_unit_up 1\n");
}

// A 304 has no body, and gzip would give it one.
TEST(PageBytesForTest, NoBodyStaysNoneForAClientThatTakesGzip) {
    RouteAnswer answer = Page("");
    const PageBytes bytes = PageBytesFor(answer, true);
    EXPECT_FALSE(bytes.gzipped);
    EXPECT_EQ(bytes.bytes, "");
}

// An answer many clients ask for is compressed once: its own gzipped bytes go out as they are.
TEST(PageBytesForTest, TheAnswersOwnGzipWhenItHasOne) {
    const auto made = std::make_shared<const std::string>(GzipFast("{\"units\":[]}"));
    RouteAnswer answer = Page("{\"units\":[]}", made);
    const PageBytes bytes = PageBytesFor(answer, true);
    EXPECT_TRUE(bytes.gzipped);
    EXPECT_EQ(bytes.bytes, *made);
    EXPECT_EQ(*answer.gzipped, *made) << "the shared bytes are copied, never moved away";
}

}  // namespace
}  // namespace kx70
