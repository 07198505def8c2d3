/*
 * Gathers the process's own figures from procfs, sysconf and getrlimit. ReadProcessStats reads the
 * files and turns ticks and pages into seconds and bytes, while ParseProcStat and ParseBootTime
 * work on text alone and can be run on any sample. A source that fails leaves its own figures
 * absent and does not stop the others.
 */
#include "collector/metrics/ProcessStats.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

#include "platform/SmallFile.h"

namespace kx70 {
namespace {

// /proc/self/stat is one line of a few hundred bytes; /proc/stat grows with the number of
// CPUs and interrupts, but stays far below this.
constexpr std::size_t kMaxProcFileBytes = 1024 * 1024;

// Fields after the command name, counted from 0: field 3 of proc(5) is 0 here.
constexpr std::size_t kUserTimeField = 11;
constexpr std::size_t kSystemTimeField = 12;
constexpr std::size_t kStartTimeField = 19;
constexpr std::size_t kVirtualSizeField = 20;
// The highest index wanted, and so also where ParseProcStat's loop ends; a later field would have
// to move that bound.
constexpr std::size_t kResidentPagesField = 21;

// ReadSmallFile answers with an error text, so an empty answer means success.
std::optional<std::string> ReadProcFile(const char* path) {
    std::string content;
    if (!ReadSmallFile(path, kMaxProcFileBytes, content).empty()) return std::nullopt;
    return content;
}

// The number must fill the whole text: "12x", " 12" and an empty text are all refused, as is a
// value too large for the type.
template <class Number>
bool TakeNumber(std::string_view text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size();
}

// Entries of /proc/self/fd but the one the listing itself holds open.
std::optional<std::uint64_t> CountOpenFds() {
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return std::nullopt;
    std::uint64_t count = 0;
    // Skips "." and ".."; the entries that remain are named by descriptor number.
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(listing);
    // The listing's own descriptor was open during the count, so five entries mean four. The check
    // keeps an empty listing from wrapping the unsigned count round.
    return count > 0 ? count - 1 : 0;
}

std::optional<std::int64_t> ReadBootTime() {
    const std::optional<std::string> procStat = ReadProcFile("/proc/stat");
    return procStat ? ParseBootTime(*procStat) : std::nullopt;
}

}  // namespace

std::optional<ProcStatFields> ParseProcStat(std::string_view text) {
    // Searches from the end because the command name may itself hold ')': in "7 (a) b) S 1" the
    // fields start at "S".
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(nameEnd + 1);
    ProcStatFields fields;
    for (std::size_t index = 0; index <= kResidentPagesField; ++index) {
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        // At the end of the text find_first_of gives npos, and substr then takes all that is left.
        const std::string_view field = rest.substr(0, rest.find_first_of(" \n"));
        rest.remove_prefix(field.size());
        std::uint64_t* target = nullptr;
        switch (index) {
        case kUserTimeField:
            target = &fields.userTicks;
            break;
        case kSystemTimeField:
            target = &fields.systemTicks;
            break;
        case kStartTimeField:
            target = &fields.startTicks;
            break;
        case kVirtualSizeField:
            target = &fields.virtualBytes;
            break;
        case kResidentPagesField:
            target = &fields.residentPages;
            break;
        default:
            // Goes on with the for loop, past the number check below, since fields such as the
            // state letter are not numbers.
            continue;
        }
        // One unreadable field discards the whole result, so callers do not see a half-filled one.
        if (!TakeNumber(field, *target)) return std::nullopt;
    }
    return fields;
}

std::optional<std::int64_t> ParseBootTime(std::string_view procStat) {
    constexpr std::string_view kKey = "btime ";
    for (std::size_t at = 0; at < procStat.size();) {
        // A last line without a newline ends at the end of the text; at then passes the size and
        // the loop stops.
        const std::size_t end = std::min(procStat.find('\n', at), procStat.size());
        const std::string_view line = procStat.substr(at, end - at);
        at = end + 1;
        std::int64_t seconds = 0;
        if (line.starts_with(kKey) && TakeNumber(line.substr(kKey.size()), seconds)) return seconds;
    }
    return std::nullopt;
}

ProcessStats ReadProcessStats() {
    // These three are set on the first call and kept for the life of the process, a failed read of
    // the boot time included.
    static const std::optional<std::int64_t> bootTime = ReadBootTime();
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    static const long pageBytes = ::sysconf(_SC_PAGESIZE);

    ProcessStats stats;
    const std::optional<std::string> statText = ReadProcFile("/proc/self/stat");
    const std::optional<ProcStatFields> fields = statText ? ParseProcStat(*statText) : std::nullopt;
    if (fields && ticksPerSecond > 0) {
        const auto ticks = static_cast<double>(ticksPerSecond);
        // 250 user and 50 system ticks at 100 a second make 3.0 seconds.
        stats.cpuSeconds = static_cast<double>(fields->userTicks + fields->systemTicks) / ticks;
        // The kernel counts the start from boot: a boot at 1700000000 and 12345 ticks at 100 a
        // second give 1700000123.45.
        if (bootTime) stats.startTimeSeconds = static_cast<double>(*bootTime) + static_cast<double>(fields->startTicks) / ticks;
    }
    if (fields) {
        stats.virtualBytes = fields->virtualBytes;
        if (pageBytes > 0) stats.residentBytes = fields->residentPages * static_cast<std::uint64_t>(pageBytes);
    }
    stats.openFds = CountOpenFds();
    if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0) stats.maxFds = limit.rlim_cur;
    return stats;
}

}  // namespace kx70
