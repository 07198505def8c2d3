// What kx70d makes of each way a unit can answer, sent byte for byte by a scripted unit and
// read by the real client: any answer the unit sent is its own error (http_error or
// bad_document); unreachable and timeout are for a unit that did not answer, or not in time.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "collector/LoopbackUnits.h"
#include "collector/engine/ReadJudgement.h"
#include "core/TextLines.h"
#include "fetch/CurlEventDriver.h"
#include "fetch/HttpRequest.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using kx70::ReadOutcome;
using kx70::test::HttpAnswer;
using kx70::test::ScriptedAnswer;
using kx70::test::ScriptedHttpServer;

// Collects the body in memory for JudgeRead. A restart drops what has arrived so far, so only the
// bytes written after it are judged.
class MemoryStream : public kx70::ReceiveStream {
public:
    void Write(std::string_view bytes) override { body.append(bytes); }
    void Restart() override { body.clear(); }
    std::string body;
};

// Chooses where the request goes: to the scripted server, to a port that refuses connections, or
// to one where no connection comes about.
enum class Unit { Scripted, Refusing, Unanswered };

// One way of answering and what must come of it. The answers are a function because the server's
// address is known only once it runs, and a redirection has to name it. The cases that never reach
// the scripted unit leave it null.
struct AnswerCase {
    std::string name;
    Unit unit;
    // The scripted unit's answers, given its address.
    std::function<std::vector<ScriptedAnswer>(const std::string& address)> answers;
    ReadOutcome outcome;
    std::string message;  // "ADDRESS" stands for the scripted unit's address
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Wraps raw bytes as the unit's single answer, sent without any help with status line or header,
// so a case can break either. The lambda owns its copy of the bytes, and a NUL in them survives
// because std::string keeps the length.
std::function<std::vector<ScriptedAnswer>(const std::string&)> Sends(std::string bytes,
                                                                       ScriptedAnswer::Then then = ScriptedAnswer::Then::Close) {
    return [bytes = std::move(bytes), then](const std::string&) {
        return std::vector<ScriptedAnswer>{ScriptedAnswer{false, bytes, then}};
    };
}

// For an answer that is already built; the address is not needed and ignored.
std::function<std::vector<ScriptedAnswer>(const std::string&)> Answers(ScriptedAnswer answer) {
    return [answer](const std::string&) { return std::vector<ScriptedAnswer>{answer}; };
}

// Only the first "ADDRESS" is replaced, and 7 is its length. A message without it is returned
// unchanged.
std::string Replaced(std::string text, const std::string& address) {
    if (const auto at = text.find("ADDRESS"); at != std::string::npos) text.replace(at, 7, address);
    return text;
}

// The value is joined as a std::string, so a NUL inside it reaches the document instead of ending
// it.
std::string DocumentWithValue(const std::string& value) {
    return "<?xml version=\"1.0\"?>\r\n<Unit>\r\n<Sensors>\r\n<Name>Room</Name>\r\n<Temper>" + value +
           "</Temper>\r\n</Sensors>\r\n";
}

// The status line alone: a case adds its header lines and then the empty line that ends the
// header.
const std::string kOk = "HTTP/1.0 200 OK\r\n";

class AnswerOutcomes : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerOutcomes, OutcomeAndMessage) {
    const AnswerCase& c = GetParam();
    // All three are set up for each case, whichever it uses, and live until the test ends, so none
    // goes away under a running request.
    ScriptedHttpServer scripted;
    kx70::test::RefusingPort refusing;
    kx70::test::UnansweredPort unanswered;
    std::string address = scripted.Address();
    if (c.unit == Unit::Refusing) address = "127.0.0.1:" + std::to_string(refusing.Port());
    if (c.unit == Unit::Unanswered) address = "127.0.0.1:" + std::to_string(unanswered.Port());
    // A null function tests as false, so the refused and unanswered cases play nothing.
    if (c.answers) scripted.Play(c.answers(address));

    kx70::CurlEventDriver driver;
    kx70::HttpRequest request(driver);
    MemoryStream stream;
    request.URL = "http://" + address + "/temper.xml";
    // The request keeps a pointer, so the stream must outlive the transfer.
    request.RcvdStream = &stream;
    // Shorter than the whole request's second, so a missing connection ends with "Connection timed
    // out" and a connected but silent unit with "Request timed out".
    request.ConnectTimeout = 300ms;
    request.RequestTimeout = 1s;
    std::optional<kx70::HttpResult> result;
    request.Start([&](const kx70::HttpResult& ended) { result = ended; });
    // Ten seconds is far beyond both timeouts and is reached only if the request never ends. The
    // check must stop the test, since result is dereferenced below.
    ASSERT_TRUE(kx70::test::RunUntil([&] { return result.has_value(); }, 10s));

    // Judged from both the transfer's result and the body, since a transfer that went well can
    // still carry a bad document.
    const auto judgement = kx70::JudgeRead(*result, stream.body, "20261215120000", ".");
    // Compared by name so that a failure prints the outcome as a word.
    EXPECT_EQ(kx70::ReadOutcomeName(judgement.outcome), kx70::ReadOutcomeName(c.outcome));
    EXPECT_EQ(judgement.message, Replaced(c.message, address));
}

// The case name becomes the test's name, so it must be unique and hold only letters, digits and
// underscores. Some messages follow from the bytes sent: a Content-Length of 1000 with the 8 bytes
// of "<temper>" leaves 992 to read. The oversized document is one byte past kPanelCapacity and is
// no XML either, so its size must be judged before its content. Literals with a NUL need the s
// suffix, or they would end there; "2\0" stands apart from "1.5" because \01 would be read as one
// octal escape.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerOutcomes,
    ::testing::Values(
        AnswerCase{"good", Unit::Scripted, Answers(HttpAnswer("200 OK", kx70::test::kRoomCellarDocument)),
                   ReadOutcome::Ok, ""},
        // The unit's answers, each its own error.
        AnswerCase{"status_99", Unit::Scripted, Sends("HTTP/1.0 99 OK\r\nContent-Length: 0\r\n\r\n"),
                   ReadOutcome::HttpError, "the answer has no valid status line (Unsupported response code in HTTP response)"},
        AnswerCase{"status_1000", Unit::Scripted, Sends("HTTP/1.0 1000 OK\r\nContent-Length: 0\r\n\r\n"),
                   ReadOutcome::HttpError, "the answer has no valid status line (Unsupported response code in HTTP response)"},
        AnswerCase{"no_status_line", Unit::Scripted, Sends(kx70::test::kRoomCellarDocument), ReadOutcome::HttpError,
                   "the answer has no valid status line (Received HTTP/0.9 when not allowed)"},
        AnswerCase{"nul_in_status_line", Unit::Scripted, Sends("HTTP/1.0 200 O\0K\r\n\r\n"s),
                   ReadOutcome::HttpError, "the answer has no valid status line (Nul byte in header)"},
        AnswerCase{"header_line_too_large", Unit::Scripted, Sends(kOk + "X-Pad: " + std::string(9000, 'x') + "\r\n\r\n"),
                   ReadOutcome::HttpError, "the answer has a header line longer than 8 KiB"},
        AnswerCase{"header_line_beyond_curls_bound", Unit::Scripted,
                   Sends(kOk + "X-Pad: " + std::string(200 * 1024, 'x') + "\r\n\r\n"), ReadOutcome::HttpError,
                   "the answer has a header line longer than 8 KiB"},
        AnswerCase{"header_section_too_large", Unit::Scripted,
                   Sends([] {
                       std::string header = kOk;
                       // Each line is 7009 bytes and so below the 8 KiB bound for one line, but
                       // forty make 280360 bytes, past the 262144 of 256 KiB. Only the bound on
                       // the whole header can stop this answer.
                       for (int i = 0; i < 40; ++i) header += "X-Pad: " + std::string(7000, 'x') + "\r\n";
                       return header + "\r\n";
                   }()),
                   ReadOutcome::HttpError, "the answer's header is larger than 256 KiB"},
        AnswerCase{"header_without_colon", Unit::Scripted,
                   Sends(kOk + "Content-Length: 2\r\nBroken header\r\n\r\nhi"), ReadOutcome::HttpError,
                   "the answer's header is malformed (Header without colon)"},
        AnswerCase{"negative_content_length", Unit::Scripted, Sends(kOk + "Content-Length: -1\r\n\r\nhi"),
                   ReadOutcome::HttpError, "the answer's header is malformed (Invalid Content-Length: value)"},
        AnswerCase{"broken_chunked_encoding", Unit::Scripted,
                   Sends(kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhi\r\n0\r\n\r\n"), ReadOutcome::HttpError,
                   "the answer's body is malformed (Illegal or missing hexadecimal sequence in chunked-encoding)"},
        AnswerCase{"body_shorter_than_content_length", Unit::Scripted,
                   Sends(kOk + "Content-Length: 1000\r\n\r\n<temper>"), ReadOutcome::HttpError,
                   "the answer was cut short (transfer closed with 992 bytes remaining to read)"},
        AnswerCase{"reset_in_body", Unit::Scripted,
                   Sends(kOk + "Content-Length: 1000\r\n\r\n<temper>", ScriptedAnswer::Then::Reset),
                   ReadOutcome::HttpError, "the connection broke during the answer: Connection reset by peer (Error #104)"},
        AnswerCase{"redirect_loop", Unit::Scripted,
                   [](const std::string& address) {
                       // The location is the address just asked, so following it brings the same
                       // answer again. Without a bound on redirections this would go on until the
                       // timeout and be reported as one, although the unit did answer.
                       return std::vector<ScriptedAnswer>{
                           HttpAnswer("302 Found", "", "Location: http://" + address + "/temper.xml\r\n")};
                   },
                   ReadOutcome::HttpError, "more than 5 redirections in a row"},
        AnswerCase{"redirect_to_https", Unit::Scripted,
                   [](const std::string& address) {
                       // Only the scheme differs from the address asked, so the refusal can rest
                       // on nothing else. The message must quote the full location, which is why
                       // the expected text holds ADDRESS.
                       return std::vector<ScriptedAnswer>{
                           HttpAnswer("301 Moved", "", "Location: https://" + address + "/temper.xml\r\n")};
                   },
                   ReadOutcome::HttpError, "the answer redirects to a location that is not http: https://ADDRESS/temper.xml"},
        AnswerCase{"server_error", Unit::Scripted, Answers(HttpAnswer("500 Internal Server Error", "<html>oops</html>")),
                   ReadOutcome::HttpError, "HTTP 500 Internal Server Error"},
        AnswerCase{"document_too_large", Unit::Scripted,
                   Answers(HttpAnswer("200 OK", std::string(kx70::kPanelCapacity + 1, 'x'))), ReadOutcome::BadDocument,
                   "document larger than 16 KiB"},
        // The whole message, past the NUL a value holds.
        AnswerCase{"nul_in_a_value", Unit::Scripted,
                   Answers(HttpAnswer("200 OK", DocumentWithValue("2\0" "1.5"s))), ReadOutcome::BadDocument,
                   "'2\0" "1.5' is not a valid floating point value"s},
        // No answer.
        AnswerCase{"closed_without_answer", Unit::Scripted, Answers(ScriptedAnswer{}), ReadOutcome::Unreachable,
                   "the connection closed before any answer"},
        AnswerCase{"reset_without_answer", Unit::Scripted, Sends("", ScriptedAnswer::Then::Reset),
                   ReadOutcome::Unreachable, "the connection closed before any answer"},
        AnswerCase{"refused", Unit::Refusing, nullptr, ReadOutcome::Unreachable, "Connection refused (Error #111)"},
        AnswerCase{"no_connection_in_time", Unit::Unanswered, nullptr, ReadOutcome::Timeout, "Connection timed out"},
        AnswerCase{"silent", Unit::Scripted, Answers(ScriptedAnswer{true, "", ScriptedAnswer::Then::StayOpen}),
                   ReadOutcome::Timeout, "Request timed out"},
        AnswerCase{"silent_after_the_status_line", Unit::Scripted,
                   Sends(kOk + "Content-Length: 100\r\n\r\n", ScriptedAnswer::Then::StayOpen), ReadOutcome::Timeout,
                   "Request timed out"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
