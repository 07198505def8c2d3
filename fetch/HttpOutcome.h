#pragma once
// How one HTTP exchange ended, in the terms the window reports: a status code, a reason
// phrase, and whether it counts as a failure.
#include <cstdint>
#include <curl/curl.h>
#include <optional>
#include <string>
#include <string_view>

namespace kx70 {

inline constexpr std::int32_t kUnreachableStatus = 404;
inline constexpr std::string_view kUnresolvableReason = "can't resolve hostname to IP address";
inline constexpr std::string_view kConnectTimeoutReason = "Connection timed out";
inline constexpr std::string_view kRequestTimeoutReason = "Request timed out";
inline constexpr std::string_view kTooManyRedirectionsReason = "Too many redirections";
inline constexpr std::string_view kRedirectionRefusedReason = "Redirection refused";
inline constexpr std::string_view kAbortedReason = "Connection aborted on request";

struct StatusLine {
    std::int32_t code = 0;
    std::string reason;  // the rest of the line after the code
};

// Reads "HTTP/1.1 200 OK"; nothing when the line holds no three-digit code.
std::optional<StatusLine> ParseStatusLine(std::string_view line);

// Status 400 and above fail, except 401 and 407: they ask for credentials, which are not set.
bool IsFailureStatus(std::int32_t code);

// A redirection that carries a new location to go to.
bool IsRedirectionStatus(std::int32_t code);

// "Connection refused (Error #111)": the system's description and its number. The
// description is the untranslated one, whatever the desktop's language.
std::string SocketErrorText(int err);

// What was seen of a transfer that curl ended with an error.
struct TransferFacts {
    CURLcode result = CURLE_OK;
    bool connected = false;        // the request was about to go out
    bool statusLineSeen = false;
    bool deadlinePassed = false;   // the whole exchange ran out of time
    int osErrno = 0;               // CURLINFO_OS_ERRNO
    int socketOpenErrno = 0;       // set when no socket could even be opened
    std::string curlErrorText;     // curl's own description
};

// The status and reason phrase that a transfer curl ended with an error leaves. A
// connection that ended before any status line leaves status 0, which is no failure.
StatusLine SettleFailedTransfer(const TransferFacts& facts);

// What was wrong with the answer of a transfer curl ended with an error, when the unit did
// answer: a status line curl refuses, a malformed header, a body cut short or broken. Empty
// when no answer arrived (no connection, nothing before the connection ended or broke) and
// when the time ran out, which tell of the network or of a silent unit.
std::string AnswerFault(const TransferFacts& facts);

}  // namespace kx70
