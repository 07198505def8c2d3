/*
 * Turns the raw strings of a probe request into either an order to read or a finished refusal.
 * ReadProbeRequest checks syntax first, the target and then the timeout, and the allowed ranges
 * last. The first check to fail gives the answer, so a malformed request gets 400 even while
 * probes are off. ProbeTimeLimit does the timeout's arithmetic.
 */
#include "collector/probe/ProbeRequest.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kx70 {

ProbeAnswer TextAnswer(int status, std::string text) {
    ProbeAnswer answer;
    answer.status = status;
    answer.body = std::move(text) + "\n";
    return answer;
}

std::optional<std::chrono::milliseconds> ProbeTimeLimit(std::string_view scrapeTimeoutSeconds) {
    double seconds = 0;
    const char* end = scrapeTimeoutSeconds.data() + scrapeTimeoutSeconds.size();
    // The whole text must be one plain decimal: "1e1" stops at the e and "5s" at the s, so both
    // are refused. from_chars also reads "inf" and "nan", hence the test for finite.
    const auto [stop, error] = std::from_chars(scrapeTimeoutSeconds.data(), end, seconds, std::chars_format::fixed);
    if (error != std::errc{} || stop != end || !std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    const double margin = std::chrono::duration<double>(kProbeAnswerMargin).count();
    // "10" gives 9.5 s; "0.6" gives 0.3 s, as half is more than the 0.1 s the margin leaves; "60"
    // is cut to 10 s.
    const double limit = std::min(std::max(seconds - margin, seconds / 2), std::chrono::duration<double>(kMaxProbeTime).count());
    // The cast drops fractions, so "0.001" would come to 0 ms without this floor.
    return std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(static_cast<long long>(limit * 1000)));
}

std::variant<ProbeOrder, ProbeAnswer> ReadProbeRequest(std::optional<std::string_view> target,
                                                       std::optional<std::string_view> scrapeTimeoutSeconds,
                                                       const std::vector<AddressRange>& allowed) {
    if (!target) return TextAnswer(400, "no target: ask /probe?target=ADDRESS[:PORT]");
    ProbeOrder order;
    HostAndPort address;
    if (std::string problem = ParseHostAndPort(*target, address); !problem.empty())
        return TextAnswer(400, "target: " + problem);
    order.target.name = std::string(*target);
    order.target.host = address.host;
    order.target.port = address.port.value_or(kDefaultUnitPort);
    order.target.where = "/probe";
    if (scrapeTimeoutSeconds) {
        const auto limit = ProbeTimeLimit(*scrapeTimeoutSeconds);
        if (!limit)
            return TextAnswer(400, std::string(kScrapeTimeoutHeader) + ": \"" + std::string(*scrapeTimeoutSeconds) +
                                       "\" is not a positive number of seconds");
        order.timeLimit = *limit;
    }
    if (allowed.empty()) return TextAnswer(403, "probes are off: ProbeAllow names no address range");
    sockaddr_storage literal;
    if (AddressOfLiteral(address.host, literal) && !InRanges(allowed, reinterpret_cast<const sockaddr&>(literal)))
        return TextAnswer(403, "target " + address.host + " lies outside ProbeAllow");
    return order;
}

}  // namespace kx70
