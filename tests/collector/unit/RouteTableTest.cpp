// The endpoint's route table: which route serves a path, and under which name it is counted.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "collector/web/RouteTable.h"

namespace kx70 {
namespace {

// A route that answers its own name, so a lookup shows which route it found.
Route Named(std::string name) {
    return [name](const RouteRequest&) {
        RouteAnswer answer;
        answer.body = name;
        return answer;
    };
}

// What the route found for the path answers: its name, "deferred", or "none".
std::string Served(const RouteTable& table, std::string_view path) {
    const RouteTable::Entry* route = table.Find(path);
    if (route == nullptr) return "none";
    if (!std::holds_alternative<Route>(route->answer)) return "deferred";
    const CollectorSnapshot snapshot;
    return std::get<Route>(route->answer)({path, snapshot, false, {}, {}}).body;
}

// The table as the endpoint fills it with the dashboard's routes on top.
RouteTable Filled() {
    RouteTable table;
    table.Add("/metrics", Named("metrics"));
    table.Add("/", Named("status"));
    table.AddFamily("/assets/dygraph.", Named("chart"));
    table.AddFamily("/api/", Named("no such API"));
    table.AddFamily("/a", Named("a family"));
    table.Add("/api/v1/units", Named("units"));
    table.Add("/probe", DeferredRoute([](const RouteRequest&, AnswerLater) {}));
    return table;
}

struct LookupCase {
    const char* path;
    const char* served;
    const char* label;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class RouteTableLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(RouteTableLookupTest, APathsOwnRouteFirstThenTheFirstFamily) {
    const RouteTable table = Filled();
    EXPECT_EQ(Served(table, GetParam().path), GetParam().served);
    EXPECT_EQ(table.Label(GetParam().path), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RouteTableLookupTest,
    ::testing::Values(LookupCase{"/metrics", "metrics", "/metrics"}, LookupCase{"/", "status", "/"},
                      LookupCase{"/probe", "deferred", "/probe"},
                      // a route of its own beats a family registered before it
                      LookupCase{"/api/v1/units", "units", "/api/v1/units"},
                      LookupCase{"/api/v1/nothing", "no such API", "/api/*"},
                      LookupCase{"/assets/dygraph.min.js", "chart", "/assets/dygraph.*"},
                      // families in the order given: "/api/" before "/a"
                      LookupCase{"/apiary", "a family", "/a*"}, LookupCase{"/api/", "no such API", "/api/*"},
                      // no route: counted under one name, whatever the client sent
                      LookupCase{"/metrics/", "none", "unmatched"}, LookupCase{"/Metrics", "none", "unmatched"},
                      LookupCase{"", "none", "unmatched"}, LookupCase{"/probe?target=x", "none", "unmatched"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(RouteTableTest, AddingAPathServedAlreadyTakesItOver) {
    RouteTable table = Filled();
    table.Add("/", Named("dashboard"));
    EXPECT_EQ(Served(table, "/"), "dashboard");
    table.Add("/probe", Named("not deferred now"));
    EXPECT_EQ(Served(table, "/probe"), "not deferred now");
    EXPECT_EQ(table.Label("/probe"), "/probe");
}

TEST(RouteTableTest, AMovedRouteServesAndIsNamedByItsNewPathOnly) {
    RouteTable table = Filled();
    table.Move("/metrics", "/custom/metrics");
    EXPECT_EQ(Served(table, "/custom/metrics"), "metrics");
    EXPECT_EQ(table.Label("/custom/metrics"), "/custom/metrics");
    EXPECT_EQ(Served(table, "/metrics"), "none");
    EXPECT_EQ(table.Label("/metrics"), "unmatched");
    // Moved onto a path another route serves, it goes first, as it was added first.
    table.Move("/custom/metrics", "/");
    EXPECT_EQ(Served(table, "/"), "metrics");
}

}  // namespace
}  // namespace kx70
