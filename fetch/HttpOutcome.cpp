#include "fetch/HttpOutcome.h"

#include "platform/Errors.h"

namespace kx70 {

namespace {

StatusLine Unreachable(std::string reason) { return StatusLine{kUnreachableStatus, std::move(reason)}; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The socket's error when curl knows one, else curl's own words.
std::string BrokenConnectionText(const TransferFacts& facts) {
    return facts.osErrno != 0 ? SocketErrorText(facts.osErrno) : facts.curlErrorText;
}

}  // namespace

std::optional<StatusLine> ParseStatusLine(std::string_view line) {
    const auto code = line.find_first_not_of(' ', line.find(' '));
    if (code == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(code);
    if (rest.size() < 3 || !IsDigit(rest[0]) || !IsDigit(rest[1]) || !IsDigit(rest[2])) return std::nullopt;
    if (rest.size() > 3 && rest[3] != ' ') return std::nullopt;
    StatusLine status;
    status.code = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
    rest.remove_prefix(3);
    const auto reason = rest.find_first_not_of(' ');
    if (reason != std::string_view::npos) status.reason = std::string(rest.substr(reason));
    return status;
}

bool IsFailureStatus(std::int32_t code) { return code >= 400 && code != 401 && code != 407; }

bool IsRedirectionStatus(std::int32_t code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string SocketErrorText(int err) {
    return SystemErrorText(err, "Unknown error") + " (Error #" + std::to_string(err) + ")";
}

StatusLine SettleFailedTransfer(const TransferFacts& facts) {
    switch (facts.result) {
        case CURLE_OPERATION_TIMEDOUT:
            return Unreachable(std::string(!facts.connected && !facts.deadlinePassed ? kConnectTimeoutReason
                                                                                      : kRequestTimeoutReason));
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_HOST:
            return Unreachable(std::string(kUnresolvableReason));
        default:
            break;
    }
    if (facts.socketOpenErrno != 0) return Unreachable("can't connect: " + SocketErrorText(facts.socketOpenErrno));
    if (facts.result == CURLE_COULDNT_CONNECT) return Unreachable(BrokenConnectionText(facts));
    if (facts.statusLineSeen) return Unreachable(BrokenConnectionText(facts));
    if (facts.connected) return StatusLine{};  // the connection ended before any status line
    return Unreachable(facts.curlErrorText);
}

std::string AnswerFault(const TransferFacts& facts) {
    if (!facts.connected) return {};
    const std::string curlSays = " (" + facts.curlErrorText + ")";
    switch (facts.result) {
        case CURLE_OPERATION_TIMEDOUT:
            return {};
        // curl refuses the first line it got: no "HTTP/", a code of other than three
        // digits, a NUL; or a later header line without a colon, a Content-Length that is
        // no number.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
            return (facts.statusLineSeen ? "the answer's header is malformed" : "the answer has no valid status line") +
                   curlSays;
        case CURLE_PARTIAL_FILE:
            return "the answer was cut short" + curlSays;
        default:
            break;
    }
    if (!facts.statusLineSeen) return {};  // the connection ended or broke before any answer
    if (facts.osErrno != 0) return "the connection broke during the answer: " + SocketErrorText(facts.osErrno);
    // curl's receive error without a socket error: the body's framing (chunked encoding).
    if (facts.result == CURLE_RECV_ERROR) return "the answer's body is malformed" + curlSays;
    return "the answer broke off" + curlSays;
}

}  // namespace kx70
