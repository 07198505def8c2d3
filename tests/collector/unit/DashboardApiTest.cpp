// The dashboard's units API: MQTT's state beside the units, as the status page tells it, and a
// change of that state alone reaches a page that polls with the tag it has seen; the fleet's
// answer made at most once a refresh period however fast the snapshot changes; one unit
// asked for alone. The overview's link to the metrics.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "collector/dashboard/Dashboard.h"

namespace kx70 {
namespace {

// The parts of an answer the tests look at. The body is JSON null unless the status is 200, so a
// test asserts the status before it calls body.at(), which throws on null. The tag and nextIn stay
// empty when the answer has no such header.
struct UnitsAnswer {
    unsigned status;
    std::string tag;
    nlohmann::json body;
    std::string nextIn;  // the header that says when a newer answer can be made
};

// Calls dashboard.Units directly, with no server between. An empty seenTag or unit is passed on as
// an absent header or parameter, not as one with an empty value. The request itself carries an
// empty snapshot, so the units in an answer can only come from the function the dashboard was
// built with. The lookups return views into seenTag and unit, which outlive the call.
UnitsAnswer AskUnits(Dashboard& dashboard, const std::string& seenTag = {}, const std::string& unit = {}) {
    const CollectorSnapshot none;
    const RouteRequest request{"/api/v1/units", none, true,
                               [&](const char* name) {
                                   // The name arrives as a char pointer: string_view compares its
                                   // text, where a plain == with the literal would compare
                                   // addresses.
                                   return std::string_view(name) == "unit" && !unit.empty()
                                              ? std::optional<std::string_view>(unit)
                                              : std::nullopt;
                               },
                               [&](const char* name) {
                                   return std::string_view(name) == "If-None-Match" && !seenTag.empty()
                                              ? std::optional<std::string_view>(seenTag)
                                              : std::nullopt;
                               }};
    const RouteAnswer answer = dashboard.Units(request);
    std::string tag;
    std::string nextIn;
    for (const auto& [name, value] : answer.headers) {
        if (name == "ETag") tag = value;
        if (name == Dashboard::kNextAnswerHeader) nextIn = value;
    }
    // A 304 has no body, and parse throws on empty text, so only a 200 is parsed.
    return {answer.status, tag, answer.status == 200 ? nlohmann::json::parse(answer.body) : nlohmann::json(), nextIn};
}

struct MqttCase {
    const char* what;
    std::optional<MqttHealth> health;
    nlohmann::json mqtt;
};

// googletest finds this through the argument's type and names a failing case by it instead of
// dumping the struct.
void PrintTo(const MqttCase& c, std::ostream* os) { *os << c.what; }

class UnitsMqttTest : public ::testing::TestWithParam<MqttCase> {};

TEST_P(UnitsMqttTest, GivesTheConnectionAndWhyNot) {
    auto snapshot = std::make_shared<const CollectorSnapshot>();
    Dashboard::Settings settings;
    settings.mqttHealth = [] { return GetParam().health; };
    Dashboard dashboard([snapshot] { return snapshot; }, settings);
    const UnitsAnswer answer = AskUnits(dashboard);
    ASSERT_EQ(answer.status, 200u);
    // The whole object is compared, so a field too many fails the case just as a wrong or absent
    // one does.
    EXPECT_EQ(answer.body.at("mqtt"), GetParam().mqtt) << answer.body.dump();
}

// The expected objects keep three rules. A time in milliseconds comes out in seconds:
// 1765790000000 as 1765790000. An empty problem and a zero time come out as null, not as "" and 0.
// The counts in the health (12, or 3 and 1) appear nowhere. Without an MQTT section the value
// itself is null, which keeps that state apart from a lost connection.
INSTANTIATE_TEST_SUITE_P(
    States, UnitsMqttTest,
    ::testing::Values(
        MqttCase{"no MQTT section", std::nullopt, nullptr},
        MqttCase{"connected", MqttHealth{"mqtt://b:1883", "kx70d-h", true, 12, 0, 0, ""},
                 {{"broker", "mqtt://b:1883"}, {"clientId", "kx70d-h"}, {"connected", true}, {"problem", nullptr},
                  {"problemTime", nullptr}}},
        MqttCase{"refused, with the broker's words as text",
                 MqttHealth{"mqtt://b:1883", "kx70d-h", false, 3, 1, 1765790000000, "not authorised \"<b>\""},
                 {{"broker", "mqtt://b:1883"}, {"clientId", "kx70d-h"}, {"connected", false},
                  {"problem", "not authorised \"<b>\""}, {"problemTime", 1765790000}}},
        MqttCase{"connected again after a loss: the last problem stays with its time",
                 MqttHealth{"mqtt://b:1883", "kx70d-h", true, 3, 1, 1765790000000, "connection lost"},
                 {{"broker", "mqtt://b:1883"}, {"clientId", "kx70d-h"}, {"connected", true},
                  {"problem", "connection lost"}, {"problemTime", 1765790000}}}));

// The snapshot stays the same throughout, so only the health can bring a new tag. The dashboard
// reads it through a reference, so a change to the local variable reaches the next request. No
// clock is moved here: a changed connection must show at once, while a newer snapshot may have to
// wait out a refresh period.
TEST(UnitsMqttTest, AChangeOfTheConnectionAloneGivesANewAnswerToAPagePollingWithItsTag) {
    auto snapshot = std::make_shared<const CollectorSnapshot>();
    MqttHealth health{"mqtt://b:1883", "kx70d-h", true, 0, 0, 0, ""};
    Dashboard::Settings settings;
    settings.mqttHealth = [&health] { return std::optional<MqttHealth>(health); };
    Dashboard dashboard([snapshot] { return snapshot; }, settings);

    const UnitsAnswer first = AskUnits(dashboard);
    ASSERT_EQ(first.status, 200u);
    EXPECT_EQ(AskUnits(dashboard, first.tag).status, 304u);
    ++health.messagesSent;  // counts are /metrics' business: the page has nothing new to show
    EXPECT_EQ(AskUnits(dashboard, first.tag).status, 304u);

    health.connected = false;
    health.lastProblem = "connection refused";
    health.lastConnectFailureUnixMs = 1765790000000;
    const UnitsAnswer second = AskUnits(dashboard, first.tag);
    ASSERT_EQ(second.status, 200u);
    EXPECT_NE(second.tag, first.tag);
    EXPECT_EQ(second.body.at("mqtt").at("connected"), false);
    EXPECT_EQ(second.body.at("mqtt").at("problem"), "connection refused");
}

TEST(UnitsApiTest, AUnitAskedForAloneComesAloneAndAnUnknownOneIs404) {
    auto snapshot = std::make_shared<CollectorSnapshot>();
    for (const char* name : {"hall", "cellar", "attic"}) {
        UnitSnapshot unit;
        unit.name = name;
        unit.address = std::string(name) + ".lan";
        unit.up = true;
        unit.sensors = {{1, "Room", 21.5f, "deg"}};
        snapshot->units.push_back(unit);
    }
    Dashboard::Settings settings;
    settings.mqttHealth = [] { return std::optional<MqttHealth>(); };
    Dashboard dashboard([snapshot] { return snapshot; }, settings);

    const UnitsAnswer all = AskUnits(dashboard);
    ASSERT_EQ(all.status, 200u);
    EXPECT_EQ(all.body.at("units").size(), 3u);
    const UnitsAnswer cellar = AskUnits(dashboard, {}, "cellar");
    ASSERT_EQ(cellar.status, 200u);
    ASSERT_EQ(cellar.body.at("units").size(), 1u);
    // The answer keeps the snapshot's order: cellar, pushed second, is at index 1 of the fleet.
    // Asked for alone, it must be the same object in every field.
    EXPECT_EQ(cellar.body.at("units")[0], all.body.at("units")[1]);
    EXPECT_EQ(AskUnits(dashboard, {}, "garage").status, 404u);
}

// The header holds a bare decimal count of milliseconds, so one millisecond left reads "1".
std::string Milliseconds(std::chrono::milliseconds span) { return std::to_string(span.count()); }

// The test moves the clock through three moments: one millisecond before the first answer is a
// period old, exactly a period, and an hour later. Clock and snapshot are both captured by
// reference, so assigning to the locals is enough for the dashboard to see the change.
TEST(UnitsApiTest, TheFleetsAnswerIsMadeAgainForANewerSnapshotOnlyOnceItIsARefreshPeriodOldAndSaysWhen) {
    auto snapshot = std::make_shared<CollectorSnapshot>();
    snapshot->takenUnixMs = 1765790000000;
    auto clock = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    Dashboard::Settings settings;
    settings.mqttHealth = [] { return std::optional<MqttHealth>(); };
    settings.now = [&clock] { return clock; };
    Dashboard dashboard([&snapshot] { return std::shared_ptr<const CollectorSnapshot>(snapshot); }, settings);

    const UnitsAnswer first = AskUnits(dashboard);
    ASSERT_EQ(first.status, 200u);
    EXPECT_EQ(first.nextIn, Milliseconds(Dashboard::kUnitsRefresh));
    // A read lands: the snapshot changes ten times a second, the answer at most once a period.
    auto next = std::make_shared<CollectorSnapshot>(*snapshot);
    next->takenUnixMs += 100;
    next->units.push_back(UnitSnapshot{});
    next->units.back().name = "hall";
    // A new object takes the old one's place, as the old snapshot may still be shared with the
    // dashboard and must not change under it.
    snapshot = next;
    clock += Dashboard::kUnitsRefresh - std::chrono::milliseconds(1);
    const UnitsAnswer seen = AskUnits(dashboard, first.tag);
    EXPECT_EQ(seen.status, 304u);
    EXPECT_EQ(seen.nextIn, "1");
    // A request without a tag gets the old answer too, still with no units although the snapshot
    // now has hall: the wait holds for the answer, not just for pages that poll.
    const UnitsAnswer stale = AskUnits(dashboard);
    EXPECT_EQ(stale.tag, first.tag);
    EXPECT_EQ(stale.body.at("units").size(), 0u);

    // The age is now exactly one period, and that must already be enough.
    clock += std::chrono::milliseconds(1);
    const UnitsAnswer fresh = AskUnits(dashboard, first.tag);
    ASSERT_EQ(fresh.status, 200u);
    EXPECT_NE(fresh.tag, first.tag);
    ASSERT_EQ(fresh.body.at("units").size(), 1u);
    EXPECT_EQ(fresh.body.at("units")[0].at("name"), "hall");
    // Unlike problemTime, this stays in milliseconds: 1765790000000 + 100.
    EXPECT_EQ(fresh.body.at("taken"), 1765790000100);
    EXPECT_EQ(fresh.nextIn, Milliseconds(Dashboard::kUnitsRefresh));
    // The same snapshot long after is still the answer seen, and nothing says to hurry.
    clock += std::chrono::hours(1);
    // The answer is now far older than a period, yet the wait told is a full period again, not
    // zero or a negative number, which would make a page poll without pause.
    const UnitsAnswer later = AskUnits(dashboard, fresh.tag);
    EXPECT_EQ(later.status, 304u);
    EXPECT_EQ(later.nextIn, Milliseconds(Dashboard::kUnitsRefresh));
}

TEST(OverviewPageTest, LinksTheMetricsWhereTheyAreServedAsText) {
    const std::string moved = OverviewPage("/kx70/metrics");
    EXPECT_NE(moved.find("<a href=\"/kx70/metrics\">Metrics</a>"), std::string::npos) << moved;
    // The opening quote matters: the moved path also ends in /metrics, but only a link to the
    // default path has the quote right before the slash.
    EXPECT_EQ(moved.find("\"/metrics\""), std::string::npos);
    // A path with a quote and angle brackets must stay inside the href attribute; unescaped, the
    // quote would end the attribute and the rest would become markup.
    const std::string odd = OverviewPage("/m\"><script>x");
    EXPECT_NE(odd.find("href=\"/m&quot;&gt;&lt;script&gt;x\""), std::string::npos) << odd;
    EXPECT_NE(OverviewPage("/metrics").find("<a href=\"/metrics\">Metrics</a>"), std::string::npos);
}

}  // namespace
}  // namespace kx70
