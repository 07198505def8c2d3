// What a finished GET of a unit amounts to: the outcome, the message kept, the sensors and
// the log line, by the window's scanner rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collector/engine/ReadJudgement.h"
#include "core/TextLines.h"
#include "fetch/HttpOutcome.h"

namespace {

using namespace std::string_literals;
using kx70::HttpResult;
using kx70::ReadOutcome;

// Hand-made HTTP results and documents go through JudgeRead, and the judgement that comes back is
// compared field by field. Document and Sensor build the body, while Answer, Failure and
// FaultyAnswer build the three kinds of result a fetch can end in. The table covers one outcome
// per case; the two tests after it look at which sensors are kept and what is logged when there
// are many. This fixed stamp is handed to each call and must come back at the head of the log
// line.
const std::string kStamp = "20261215120000";

// The Unit element is left open, and the good cases still expect Ok: a read does not depend on
// well-formed XML around the sensors.
std::string Document(const std::string& sensorLines) {
    return "<?xml version=\"1.0\"?>\r\n<Unit>\r\n<Sensors>\r\n" + sensorLines + "</Sensors>\r\n";
}

// Name and value go in unescaped, so a case can place quotes, a backslash or a NUL byte in the
// document as they are.
std::string Sensor(const std::string& name, const std::string& value) {
    return "<Name>" + name + "</Name>\r\n<Temper>" + value + "</Temper>\r\n";
}

// The fourth field tells a complete answer from a failed transfer. The status can't do that, since
// failures carry 404 as well.
HttpResult Answer(int status, const std::string& reason) { return HttpResult{status, reason, 0, true, "", nullptr}; }
// No fault text: nothing is held against the unit itself, so these cases end as Unreachable or
// Timeout, whatever the status says.
HttpResult Failure(int status, std::string_view reason) {
    return HttpResult{status, std::string(reason), 0, false, "", nullptr};
}
// The fault text makes this the unit's error although the flag is false. It also becomes the
// message, in place of the transfer's own reason.
HttpResult FaultyAnswer(int status, std::string_view reason, const std::string& fault) {
    return HttpResult{status, std::string(reason), 0, false, fault, nullptr};
}

struct JudgementCase {
    std::string name;
    HttpResult result;
    std::string body;
    // The decimal separator of the log line only: with a comma 21.5 is logged as 21,5, while the
    // fields stay parted by semicolons.
    std::string separator;
    ReadOutcome outcome;
    std::string message;  // for a good read: the log line
};

void PrintTo(const JudgementCase& c, std::ostream* os) { *os << c.name; }

class JudgementTable : public ::testing::TestWithParam<JudgementCase> {};

TEST_P(JudgementTable, OutcomeAndMessage) {
    const JudgementCase& c = GetParam();
    const kx70::ReadJudgement judgement = kx70::JudgeRead(c.result, c.body, kStamp, c.separator);
    // Names are compared instead of the enum values so that a failure prints readable words.
    EXPECT_EQ(kx70::ReadOutcomeName(judgement.outcome), kx70::ReadOutcomeName(c.outcome));
    if (c.outcome == ReadOutcome::Ok) {
        EXPECT_EQ(judgement.logLine, c.message);
        EXPECT_EQ(judgement.message, "");
    } else {
        EXPECT_EQ(judgement.message, c.message);
        // Holds even if part of the document was good: in not_a_number the Room sensor reads well
        // before the bad one, and it must not be kept.
        EXPECT_TRUE(judgement.sensors.empty());
    }
}

// 1e39 exceeds the largest single, about 3.4e38, and in an early slot that spoils the whole
// document. The NUL case needs the `s` suffix on its literals, as a plain literal would end at the
// NUL when turned into a string. A refused connection and a connect timeout differ here only in
// their reason text, so the timeouts are told apart by those constants. The same kind of words in
// a complete 504 answer stay an HttpError, which means the flag must be looked at before the
// reason.
INSTANTIATE_TEST_SUITE_P(
    Reads, JudgementTable,
    ::testing::Values(
        JudgementCase{"good", Answer(200, "OK"), Document(Sensor("Room", "21.5") + Sensor("Hum", "45.3 %")), ".",
                      ReadOutcome::Ok, kStamp + ";21.5;45.3"},
        JudgementCase{"comma_separator", Answer(200, "OK"), Document(Sensor("Room", "21.5")), ",", ReadOutcome::Ok,
                      kStamp + ";21,5"},
        JudgementCase{"not_a_number", Answer(200, "OK"), Document(Sensor("Room", "21.5") + Sensor("Bad", "abc")), ".",
                      ReadOutcome::BadDocument, "'abc' is not a valid floating point value"},
        JudgementCase{"beyond_single", Answer(200, "OK"), Document(Sensor("Hot", "1e39")), ".",
                      ReadOutcome::BadDocument, "Floating point overflow"},
        JudgementCase{"no_sensor", Answer(200, "OK"), "<html>hello</html>", ".", ReadOutcome::BadDocument,
                      "the document holds no sensor"},
        JudgementCase{"too_large", Answer(200, "OK"), std::string(kx70::kPanelCapacity + 1, 'x'), ".",
                      ReadOutcome::BadDocument, "document larger than 16 KiB"},
        JudgementCase{"nul_in_a_value", Answer(200, "OK"), Document(Sensor("Room", "2\0x"s)), ".",
                      ReadOutcome::BadDocument, "'2\0x' is not a valid floating point value"s},
        JudgementCase{"server_error", Answer(500, "Internal Server Error"), "<html>oops</html>", ".",
                      ReadOutcome::HttpError, "HTTP 500 Internal Server Error"},
        JudgementCase{"unauthorized", Answer(401, "Unauthorized"), "", ".", ReadOutcome::HttpError,
                      "HTTP 401 Unauthorized"},
        JudgementCase{"no_status_code", Answer(0, ""), "", ".", ReadOutcome::HttpError,
                      "the answer has no valid status line"},
        // What the unit sent is its own error, though the window shows it as a failed connection.
        JudgementCase{"faulty_answer", FaultyAnswer(404, "transfer closed with 9 bytes remaining to read",
                                                    "the answer was cut short (transfer closed with 9 bytes remaining to read)"),
                      "<temper>", ".", ReadOutcome::HttpError,
                      "the answer was cut short (transfer closed with 9 bytes remaining to read)"},
        JudgementCase{"faulty_status_line", FaultyAnswer(0, "", "the answer has no valid status line (curl's words)"), "",
                      ".", ReadOutcome::HttpError, "the answer has no valid status line (curl's words)"},
        JudgementCase{"refused", Failure(404, "Connection refused (Error #111)"), "", ".", ReadOutcome::Unreachable,
                      "Connection refused (Error #111)"},
        JudgementCase{"unresolvable", Failure(404, kx70::kUnresolvableReason), "", ".", ReadOutcome::Unreachable,
                      std::string(kx70::kUnresolvableReason)},
        JudgementCase{"closed_before_answer", Failure(0, ""), "", ".", ReadOutcome::Unreachable,
                      "the connection closed before any answer"},
        JudgementCase{"connect_timeout", Failure(404, kx70::kConnectTimeoutReason), "", ".", ReadOutcome::Timeout,
                      std::string(kx70::kConnectTimeoutReason)},
        JudgementCase{"request_timeout", Failure(404, kx70::kRequestTimeoutReason), "", ".", ReadOutcome::Timeout,
                      std::string(kx70::kRequestTimeoutReason)},
        // A unit's own 504 with the same words is still the unit's answer.
        JudgementCase{"unit_says_timed_out", Answer(504, "Request timed out"), "", ".", ReadOutcome::HttpError,
                      "HTTP 504 Request timed out"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadJudgement, KeepsEverySensorWithTheWindowsSlotsAndSuffixes) {
    std::string sensors;
    for (int i = 1; i <= 9; ++i) sensors += Sensor("S" + std::to_string(i), std::to_string(i) + ".5");
    // These become the tenth and eleventh sensors. 1e300 is far beyond a single, but in this place
    // it does not spoil the document as 1e39 does in the first slot.
    sensors += Sensor("Humidity \"in\"\\", "45.3 %") + Sensor("Huge", "1e300");
    const auto judgement = kx70::JudgeRead(Answer(200, "OK"), Document(sensors), kStamp, ".");
    ASSERT_EQ(judgement.outcome, ReadOutcome::Ok);
    ASSERT_EQ(judgement.sensors.size(), 11u);
    EXPECT_EQ(judgement.sensors[0].slot, 1);
    EXPECT_EQ(judgement.sensors[0].name, "S1");
    EXPECT_FLOAT_EQ(judgement.sensors[0].value, 1.5f);
    // The value was sent without a unit, so this is the default suffix; a percent sign in the
    // value gives the other one.
    EXPECT_EQ(judgement.sensors[0].suffix, "deg");
    EXPECT_EQ(judgement.sensors[8].slot, 9);
    EXPECT_FLOAT_EQ(judgement.sensors[8].value, 9.5f);
    EXPECT_EQ(judgement.sensors[9].name, "Humidity \"in\"\\");
    EXPECT_FLOAT_EQ(judgement.sensors[9].value, 45.3f);
    EXPECT_EQ(judgement.sensors[9].suffix, "%");
    // Past the window's seven slots a value beyond a single is kept as an infinity.
    EXPECT_TRUE(std::isinf(judgement.sensors[10].value));
    // The log takes the number as it was sent, so 1e300 appears although the kept value is an
    // infinity, and the percent sign of 45.3 is left out.
    EXPECT_EQ(judgement.logLine, kStamp + ";1.5;2.5;3.5;4.5;5.5;6.5;7.5;8.5;9.5;45.3;1e300");
}

TEST(ReadJudgement, KeepsAtMostTheBoundOfSensorsButLogsThemAll) {
    std::string sensors;
    // Five more than are kept, so both limits show. Each sensor adds 36 bytes to the document; if
    // kMaxKeptSensors grew enough to push it past kPanelCapacity, the read would be judged too
    // large and keep none.
    const std::size_t count = kx70::kMaxKeptSensors + 5;
    for (std::size_t i = 0; i < count; ++i) sensors += Sensor("S", "1");
    const auto judgement = kx70::JudgeRead(Answer(200, "OK"), Document(sensors), kStamp, ".");
    EXPECT_EQ(judgement.sensors.size(), kx70::kMaxKeptSensors);
    // Each sensor adds two characters, a semicolon and the digit 1, after the 14 of the stamp.
    EXPECT_EQ(judgement.logLine.size(), kStamp.size() + 2 * count);
}

}  // namespace
