// The request shapes refused before routing: each row a request as the server sees it, and
// the answer it gets (or none: it goes on to its route).
#include <gtest/gtest.h>

#include <string>

#include "collector/web/RequestShape.h"

namespace {

using kx70::RequestShape;

struct ShapeCase {
    // Also the test's name suffix in the suite below, so each must be unique and hold just
    // letters, digits and underscores, as GoogleTest requires.
    std::string name;
    RequestShape shape;
    unsigned status;  // 0: not refused
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in a failure in
// place of the struct's raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class RequestShapeTable : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RequestShapeTable, IsRefusedAsItShouldBe) {
    const auto refusal = kx70::RefusedShape(GetParam().shape);
    // No refusal is mapped to 0, so one comparison checks both that a refusal came when expected
    // and that its status is right.
    EXPECT_EQ(refusal ? refusal->status : 0u, GetParam().status);
    if (refusal) {
        EXPECT_TRUE(refusal->text.ends_with('\n'));
    }
}

// Shape members left out at the end of a row keep their defaults. Several rows fix the order of
// the checks: a POST to "/%00" or with two lengths gets 400, while a POST with one length gets
// 405, so a malformed request is answered before its method is judged.
INSTANTIATE_TEST_SUITE_P(
    Rows, RequestShapeTable,
    ::testing::Values(ShapeCase{"get", {"GET", "/metrics"}, 0},
                      ShapeCase{"head", {"HEAD", "/"}, 0},
                      ShapeCase{"query_with_escapes", {"GET", "/probe?target=127.0.0.1%3A80"}, 0},
                      ShapeCase{"nul_byte_in_path", {"GET", "/metrics", true}, 400},
                      ShapeCase{"escaped_nul_in_path", {"GET", "/metrics%00"}, 400},
                      ShapeCase{"escaped_nul_alone", {"GET", "/%00"}, 400},
                      ShapeCase{"escaped_nul_in_query", {"GET", "/probe?target=a%00b"}, 400},
                      ShapeCase{"escaped_nul_before_a_method_refusal", {"POST", "/%00"}, 400},
                      ShapeCase{"zero_length_on_get", {"GET", "/metrics", false, 1}, 400},
                      ShapeCase{"length_on_head", {"HEAD", "/metrics", false, 1}, 400},
                      ShapeCase{"chunked_get", {"GET", "/metrics", false, 0, true}, 400},
                      ShapeCase{"two_lengths", {"GET", "/metrics", false, 2}, 400},
                      ShapeCase{"two_lengths_on_post", {"POST", "/metrics", false, 2}, 400},
                      ShapeCase{"post", {"POST", "/metrics", false, 1}, 405},
                      ShapeCase{"connect", {"CONNECT", "127.0.0.1:80"}, 405},
                      ShapeCase{"options_star", {"OPTIONS", "*"}, 405},
                      ShapeCase{"lower_case_get", {"get", "/metrics"}, 405}),
    [](const auto& info) { return info.param.name; });

}  // namespace
