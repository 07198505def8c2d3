/*
 * Checks which answer AnswerRequest gives for a path, a request number and the unit's options.
 * Each table row sets the options and the status it expects, and one test body then compares
 * either the whole XML document or the marks of an HTML error page. The expected document is built
 * here for the same fixed moment, so the tests cover the choice of answer and its inputs, not
 * whether the reading values are right.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tools/SensorReadings.h"
#include "tools/UnitAnswer.h"

namespace kx70::unit {
namespace {

constexpr double kSomeMoment = 1718000000.0;

struct AnswerCase {
    std::string name;
    int status;       // --status
    int failEvery;    // --fail-every
    // Number of the request, which failEvery is matched against: with failEvery 3, requests 3 and
    // 6 expect 500, while 2 and 4 expect 200.
    std::uint64_t request;
    std::string path;
    int expected;     // status answered; 200 carries the document
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AnswerCase.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class AnswerTo : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTo, Request) {
    const AnswerCase& c = GetParam();
    UnitOptions options;
    options.status = c.status;
    options.failEvery = c.failEvery;
    UnitAnswer answer = AnswerRequest(options, c.request, c.path, kSomeMoment);
    EXPECT_EQ(answer.status, c.expected);
    if (c.expected == 200) {
        EXPECT_EQ(answer.contentType, "text/xml");
        EXPECT_EQ(answer.body, TemperDocument(SensorReadingsAt(kSomeMoment, options.sensors, false, 1,
                                                               UnitSeed(options.address, options.port))));
    } else {
        EXPECT_EQ(answer.contentType, "text/html");
        EXPECT_NE(answer.body.find(std::to_string(c.expected)), std::string::npos) << answer.body;
        EXPECT_EQ(answer.body.find("<Sensors>"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerTo,
    testing::Values(AnswerCase{"Document", 200, 0, 1, "/temper.xml", 200},
                    AnswerCase{"OtherPath", 200, 0, 1, "/index.html", 404},
                    AnswerCase{"PathIsExact", 200, 0, 1, "/temper.xml/", 404},
                    AnswerCase{"AskedStatus", 404, 0, 1, "/temper.xml", 404},
                    AnswerCase{"AskedUnauthorized", 401, 0, 5, "/temper.xml", 401},
                    AnswerCase{"BeforeTheNthFailure", 200, 3, 2, "/temper.xml", 200},
                    AnswerCase{"NthFails", 200, 3, 3, "/temper.xml", 500},
                    AnswerCase{"AfterTheNthFailure", 200, 3, 4, "/temper.xml", 200},
                    AnswerCase{"EveryNth", 200, 3, 6, "/temper.xml", 500},
                    AnswerCase{"FailureBeatsAskedStatus", 404, 2, 2, "/temper.xml", 500},
                    AnswerCase{"EveryRequestFails", 200, 1, 1, "/temper.xml", 500}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(AnswerTo, DocumentCarriesTheAskedSensors) {
    UnitOptions options;
    options.sensors = 2;
    options.percent = true;
    UnitAnswer answer = AnswerRequest(options, 1, "/temper.xml", kSomeMoment);
    // The readings of this unit, by its address and port.
    EXPECT_EQ(answer.body,
              TemperDocument(SensorReadingsAt(kSomeMoment, 2, true, 1, UnitSeed(options.address, options.port))));
    // The comparison above would still hold if both sides lost the percent sensor; this literal
    // text would not be found.
    EXPECT_NE(answer.body.find("<Name>Humidity</Name>"), std::string::npos);
}

}  // namespace
}  // namespace kx70::unit
