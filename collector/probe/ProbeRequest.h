#pragma once
// What a request to /probe asks for, checked before anything is read: the target, which must
// lie inside the allowed address ranges, and the time the read may take, from the scrape
// timeout Prometheus sends. Pure: no clock, no network.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collector/config/AddressRanges.h"
#include "collector/config/CollectorConfig.h"

namespace kx70 {

// A probe's read takes no longer than a configured unit's.
inline constexpr std::chrono::milliseconds kMaxProbeTime{10000};
// Left of the scrape timeout for the answer to reach Prometheus: the read gets the timeout
// less this, and never less than half of the timeout.
inline constexpr std::chrono::milliseconds kProbeAnswerMargin{500};

inline constexpr std::string_view kScrapeTimeoutHeader = "X-Prometheus-Scrape-Timeout-Seconds";

struct ProbeAnswer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

// An answer of one line of text, for a probe that is refused or whose read could not answer.
ProbeAnswer TextAnswer(int status, std::string text);

struct ProbeOrder {
    UnitConfig target;  // its name is the target as asked for, its label in the answer
    std::chrono::milliseconds timeLimit = kMaxProbeTime;
};

// The time a probe's read may take for the header's value (seconds, as Prometheus writes
// them: "10", "2.5"); nothing for a value that is no positive number.
std::optional<std::chrono::milliseconds> ProbeTimeLimit(std::string_view scrapeTimeoutSeconds);

// The read to make, or the answer that refuses it: 400 for a missing or malformed target or
// timeout, 403 for a target outside the allowed ranges (every target while there are none). A
// host name is let through here; its addresses are checked as the read connects to them.
std::variant<ProbeOrder, ProbeAnswer> ReadProbeRequest(std::optional<std::string_view> target,
                                                       std::optional<std::string_view> scrapeTimeoutSeconds,
                                                       const std::vector<AddressRange>& allowed);

}  // namespace kx70
