// gzip for the endpoint: which Accept-Encoding values let it be sent, and a round trip.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "collector/web/GzipEncoding.h"
#include "support/HttpFetch.h"

namespace kx70 {
namespace {

struct AcceptCase {
    const char* header;
    bool gzip;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << '"' << c.header << '"'; }

class AcceptsGzipTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptsGzipTest, ReadsTheWeights) { EXPECT_EQ(AcceptsGzip(GetParam().header), GetParam().gzip); }

INSTANTIATE_TEST_SUITE_P(
    Headers, AcceptsGzipTest,
    ::testing::Values(AcceptCase{"", false}, AcceptCase{"gzip", true}, AcceptCase{"GZip", true},
                      AcceptCase{"x-gzip", true}, AcceptCase{"identity", false}, AcceptCase{"deflate, br", false},
                      AcceptCase{"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
                      AcceptCase{"gzip;q=0", false}, AcceptCase{"gzip; q=0.000", false}, AcceptCase{"gzip;Q=0", false},
                      AcceptCase{"gzip;q=0.001", true}, AcceptCase{"gzip ; q=1", true}, AcceptCase{"gzip;q=1.000", true},
                      AcceptCase{"*", true}, AcceptCase{"*;q=0", false}, AcceptCase{"gzip;q=0, *", false},
                      AcceptCase{"*;q=0, gzip", true}, AcceptCase{"identity;q=1, *;q=0.5", true},
                      // weights that are not weights: the entry does not count
                      AcceptCase{"gzip;q=2", false}, AcceptCase{"gzip;q=1.5", false}, AcceptCase{"gzip;q=0.0001", false},
                      AcceptCase{"gzip;q=", false}, AcceptCase{"gzip;q=abc", false}, AcceptCase{"gzip;q=-1", false},
                      // other parameters do not matter; empty entries are skipped
                      AcceptCase{"gzip;level=9", true}, AcceptCase{",,gzip,,", true}, AcceptCase{"gzipx, xgzip", false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(GzipFastTest, RoundTripsAndShrinksAPage) {
    std::string page;
    for (int i = 0; i < 20000; ++i)
        page += "kx70_temperature_celsius{unit=\"u" + std::to_string(i % 1000) + "\",slot=\"" + std::to_string(i % 7) + "\"} " +
                std::to_string(i * 0.37) + "\n";
    const std::string gzipped = GzipFast(page);
    EXPECT_EQ(test::Gunzip(gzipped), page);
    EXPECT_LT(gzipped.size() * 5, page.size());
    EXPECT_EQ(test::Gunzip(GzipFast("")), "");
}

// Each thread keeps one compressor for every answer: each answer must still be a stream of
// its own, the same bytes giving the same stream, on any thread.
TEST(GzipFastTest, EachAnswerIsAStreamOfItsOwnOnEveryThread) {
    const std::string first(70000, 'a');
    const std::string second = "kx70_unit_up{unit=\"hall\"} 1\n";
    const std::string firstGzipped = GzipFast(first);
    EXPECT_EQ(test::Gunzip(GzipFast(second)), second);
    EXPECT_EQ(GzipFast(first), firstGzipped);
    EXPECT_EQ(test::Gunzip(firstGzipped), first);
    std::string onAnotherThread;
    std::thread([&] { onAnotherThread = GzipFast(first); }).join();
    EXPECT_EQ(onAnotherThread, firstGzipped);
}

}  // namespace
}  // namespace kx70
