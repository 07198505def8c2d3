/*
 * Checks how an HTTP exchange is judged: reading the status line, sorting status codes, and
 * turning a failed libcurl transfer into a status and reason or into a fault of the answering
 * unit. The transfer tests share the builders that fill in TransferFacts, so each table entry
 * shows just the facts that matter to it. No network is used; the curl results and errno values
 * are handed in directly.
 */
#include "fetch/HttpOutcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kx70 {
namespace {

struct StatusLineCase {
    std::string line;
    bool valid;
    std::int32_t code;
    std::string reason;
};

std::ostream& operator<<(std::ostream& out, const StatusLineCase& c) { return out << "'" << c.line << "'"; }

class ParseStatusLineTest : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(ParseStatusLineTest, TakesCodeAndTheRestOfTheLine) {
    const auto status = ParseStatusLine(GetParam().line);
    ASSERT_EQ(status.has_value(), GetParam().valid);
    // Refused lines end here, before the empty optional would be dereferenced, so the code and
    // reason in their table entries are never compared.
    if (!status) return;
    EXPECT_EQ(status->code, GetParam().code);
    EXPECT_EQ(status->reason, GetParam().reason);
}

// The code must have exactly three digits, so 20 and 2000 are both refused. Extra blanks around
// the code are skipped, but one at the end of the reason is kept: 'HTTP/1.1  302  Found here '
// gives 302 and 'Found here '. A missing reason is valid and reads as empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseStatusLineTest,
    ::testing::Values(StatusLineCase{"HTTP/1.1 200 OK", true, 200, "OK"},
                      StatusLineCase{"HTTP/1.0 404 Not Found", true, 404, "Not Found"},
                      StatusLineCase{"HTTP/1.0 407 Proxy Authentication Required", true, 407,
                                     "Proxy Authentication Required"},
                      StatusLineCase{"HTTP/1.1 200", true, 200, ""}, StatusLineCase{"HTTP/1.1 200 ", true, 200, ""},
                      StatusLineCase{"HTTP/1.1  302  Found here ", true, 302, "Found here "},
                      StatusLineCase{"HTTP/2 204 No Content", true, 204, "No Content"},
                      StatusLineCase{"HTTP/1.1 20 OK", false, 0, ""}, StatusLineCase{"HTTP/1.1 2000 OK", false, 0, ""},
                      StatusLineCase{"HTTP/1.1 abc OK", false, 0, ""}, StatusLineCase{"HTTP/1.1", false, 0, ""},
                      StatusLineCase{"HTTP/1.1 ", false, 0, ""}, StatusLineCase{"", false, 0, ""}));

// The neighbours 400, 402, 406 and 408 pin the exception to exactly 401 and 407. Code 0, which
// SettleFailedTransfer gives when a connection ends without an answer, does not count as a failure
// status either.
TEST(IsFailureStatusTest, From400ExceptTheCredentialRequests) {
    for (const int code : {0, 100, 200, 204, 301, 302, 399, 401, 407}) EXPECT_FALSE(IsFailureStatus(code)) << code;
    for (const int code : {400, 402, 403, 404, 406, 408, 500, 503, 999}) EXPECT_TRUE(IsFailureStatus(code)) << code;
}

TEST(IsRedirectionStatusTest, OnlyTheCodesThatMoveTheDocument) {
    for (const int code : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirectionStatus(code)) << code;
    for (const int code : {200, 300, 304, 305, 306, 309, 404}) EXPECT_FALSE(IsRedirectionStatus(code)) << code;
}

// The numbers and wording are those of Linux with glibc; another platform numbers these errors
// differently.
TEST(SocketErrorTextTest, DescriptionAndNumber) {
    EXPECT_EQ(SocketErrorText(ECONNREFUSED), "Connection refused (Error #111)");
    EXPECT_EQ(SocketErrorText(ECONNRESET), "Connection reset by peer (Error #104)");
    EXPECT_EQ(SocketErrorText(EMFILE), "Too many open files (Error #24)");
}

struct SettleCase {
    std::string name;
    TransferFacts facts;
    std::int32_t code;
    std::string reason;
};

std::ostream& operator<<(std::ostream& out, const SettleCase& c) { return out << c.name; }

// Leaves deadlinePassed and socketOpenErrno at their defaults; the two helpers below set them. An
// osErrno of 0 means that no system error is known. The curl text is the same in every case, so
// finding it in a result shows that the code fell back on curl's own description.
TransferFacts Facts(CURLcode result, bool connected, bool statusLineSeen, int osErrno = 0) {
    TransferFacts facts;
    facts.result = result;
    facts.connected = connected;
    facts.statusLineSeen = statusLineSeen;
    facts.osErrno = osErrno;
    facts.curlErrorText = "curl's words";
    return facts;
}

// Works on its own copy of the facts, so it can wrap a Facts call inside a table entry.
TransferFacts WithDeadlinePassed(TransferFacts facts) {
    facts.deadlinePassed = true;
    return facts;
}

TransferFacts WithSocketOpenErrno(TransferFacts facts, int err) {
    facts.socketOpenErrno = err;
    return facts;
}

class SettleFailedTransferTest : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettleFailedTransferTest, GivesStatusAndReason) {
    const StatusLine settled = SettleFailedTransfer(GetParam().facts);
    EXPECT_EQ(settled.code, GetParam().code);
    EXPECT_EQ(settled.reason, GetParam().reason);
}

// Three things decide the outcome. A timeout reads 'Connection timed out' only if there was no
// connection and the overall deadline had not passed, otherwise 'Request timed out'. Other
// failures after connecting but before a status line give code 0 and no reason, even when an errno
// such as ECONNRESET is known. The rest give 404, with the system's error text where there is a
// number and curl's words where there is none, except that an unresolvable or unparsable address
// has a fixed text.
INSTANTIATE_TEST_SUITE_P(
    Endings, SettleFailedTransferTest,
    ::testing::Values(
        SettleCase{"unresolvable", Facts(CURLE_COULDNT_RESOLVE_HOST, false, false), 404,
                   "can't resolve hostname to IP address"},
        SettleCase{"unparsable", Facts(CURLE_URL_MALFORMAT, false, false), 404, "can't resolve hostname to IP address"},
        SettleCase{"refused", Facts(CURLE_COULDNT_CONNECT, false, false, ECONNREFUSED), 404,
                   "Connection refused (Error #111)"},
        SettleCase{"unreachable", Facts(CURLE_COULDNT_CONNECT, false, false, EHOSTUNREACH), 404,
                   "No route to host (Error #113)"},
        SettleCase{"no number known", Facts(CURLE_COULDNT_CONNECT, false, false), 404, "curl's words"},
        SettleCase{"no socket", WithSocketOpenErrno(Facts(CURLE_COULDNT_CONNECT, false, false), EMFILE), 404,
                   "can't connect: Too many open files (Error #24)"},
        SettleCase{"connect too slow", Facts(CURLE_OPERATION_TIMEDOUT, false, false), 404, "Connection timed out"},
        SettleCase{"connect ran out the whole time", WithDeadlinePassed(Facts(CURLE_OPERATION_TIMEDOUT, false, false)),
                   404, "Request timed out"},
        SettleCase{"answer too slow", Facts(CURLE_OPERATION_TIMEDOUT, true, false), 404, "Request timed out"},
        SettleCase{"body too slow", Facts(CURLE_OPERATION_TIMEDOUT, true, true), 404, "Request timed out"},
        SettleCase{"closed before answer", Facts(CURLE_GOT_NOTHING, true, false), 0, ""},
        SettleCase{"reset before answer", Facts(CURLE_RECV_ERROR, true, false, ECONNRESET), 0, ""},
        SettleCase{"no status line", Facts(CURLE_UNSUPPORTED_PROTOCOL, true, false), 0, ""},
        SettleCase{"reset in body", Facts(CURLE_RECV_ERROR, true, true, ECONNRESET), 404,
                   "Connection reset by peer (Error #104)"},
        SettleCase{"body cut short", Facts(CURLE_PARTIAL_FILE, true, true), 404, "curl's words"},
        SettleCase{"failed before connecting", Facts(CURLE_OUT_OF_MEMORY, false, false), 404, "curl's words"}),
    [](const auto& info) {
        // gtest allows only letters, digits and underscores in a parameterized test's name, so
        // 'body cut short' becomes 'body_cut_short'.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

struct AnswerFaultCase {
    std::string name;
    TransferFacts facts;
    std::string fault;  // empty: the unit did not answer
};

std::ostream& operator<<(std::ostream& out, const AnswerFaultCase& c) { return out << c.name; }

class AnswerFaultTest : public ::testing::TestWithParam<AnswerFaultCase> {};

TEST_P(AnswerFaultTest, BlamesTheUnitOnlyForWhatItSent) { EXPECT_EQ(AnswerFault(GetParam().facts), GetParam().fault); }

// The same curl code means different things depending on how far the transfer got.
// CURLE_WEIRD_SERVER_REPLY blames the status line before one was seen and the header afterwards.
// CURLE_RECV_ERROR after the status line is a broken connection when an errno is known and a
// malformed body when it is 0. A timeout is never blamed on the unit here, even in the middle of
// the body.
INSTANTIATE_TEST_SUITE_P(
    Endings, AnswerFaultTest,
    ::testing::Values(
        AnswerFaultCase{"refused", Facts(CURLE_COULDNT_CONNECT, false, false, ECONNREFUSED), ""},
        AnswerFaultCase{"unresolvable", Facts(CURLE_COULDNT_RESOLVE_HOST, false, false), ""},
        AnswerFaultCase{"closed before answer", Facts(CURLE_GOT_NOTHING, true, false), ""},
        AnswerFaultCase{"reset before answer", Facts(CURLE_RECV_ERROR, true, false, ECONNRESET), ""},
        AnswerFaultCase{"silent", Facts(CURLE_OPERATION_TIMEDOUT, true, false), ""},
        AnswerFaultCase{"slow body", Facts(CURLE_OPERATION_TIMEDOUT, true, true), ""},
        AnswerFaultCase{"status line refused", Facts(CURLE_UNSUPPORTED_PROTOCOL, true, false),
                        "the answer has no valid status line (curl's words)"},
        AnswerFaultCase{"status line malformed", Facts(CURLE_WEIRD_SERVER_REPLY, true, false),
                        "the answer has no valid status line (curl's words)"},
        AnswerFaultCase{"header malformed", Facts(CURLE_WEIRD_SERVER_REPLY, true, true),
                        "the answer's header is malformed (curl's words)"},
        AnswerFaultCase{"body cut short", Facts(CURLE_PARTIAL_FILE, true, true), "the answer was cut short (curl's words)"},
        AnswerFaultCase{"reset in body", Facts(CURLE_RECV_ERROR, true, true, ECONNRESET),
                        "the connection broke during the answer: Connection reset by peer (Error #104)"},
        AnswerFaultCase{"body framing", Facts(CURLE_RECV_ERROR, true, true), "the answer's body is malformed (curl's words)"},
        AnswerFaultCase{"other", Facts(CURLE_BAD_CONTENT_ENCODING, true, true), "the answer broke off (curl's words)"},
        // Before the connection a code says nothing of an answer.
        AnswerFaultCase{"scheme refused before connecting", Facts(CURLE_UNSUPPORTED_PROTOCOL, false, false), ""}),
    [](const auto& info) {
        // Names must still differ after the replacement, because gtest rejects duplicates within
        // one instantiation: 'slow body' and 'slow-body' would collide.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace kx70
