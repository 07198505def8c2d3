// kx70-loggen: days of one unit's daily logs, for tests, demos and the bench.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <type_traits>

#include "tools/LogGeneration.h"

namespace {

// The defaults and ranges told here are set elsewhere, in LogGeneration and in main's take calls,
// so a change there needs one here.
constexpr const char* kUsage =
    "Usage: kx70-loggen --folder UNIT_FOLDER [options]\n"
    "Writes a unit's daily logs (KX70dYYYYMMDD.txt) and names file as kx70d would have.\n\n"
    "  --folder DIR       the unit's log folder (LogFolder/NAME), made when missing\n"
    "  --days N           days of lines, ending at --end (default 30)\n"
    "  --end UNIX         the last line's moment in Unix seconds (default now)\n"
    "  --interval S       seconds between lines (default 2)\n"
    "  --sensors N        sensors, the last one in percent (1 to 7, default 4)\n"
    "  --outage-every H   an outage every H hours (0: none; default 37)\n"
    "  --outage-minutes M each outage's length (default 90)\n"
    "  --seed N           the noise's seed (default 1)\n"
    "The second sensor is renamed from Outside to Garden halfway.\n";

// Takes the whole text or nothing: "12x" fails because end stops at the x, and "" because end
// never moves. A number too large for long long comes back as the type's limit and is left to the
// range test. value is written even when the result is false.
bool Number(const char* text, long long low, long long high, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
    tzset();  // localtime_r takes the zone rules as they were last read
    kx70::LogGeneration settings;
    settings.endUnixSeconds = static_cast<std::int64_t>(std::time(nullptr));
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Every option but --help consumes the next argument, whatever it looks like, so "--folder
        // --help" names a folder.
        const bool hasValue = i + 1 < argc;
        const char* text = hasValue ? argv[++i] : "";
        // Serves targets of several integer types. The range is tested before the cast, so each
        // call's bounds must fit its target; on failure the target keeps its default.
        const auto take = [&](long long low, long long high, auto& target) {
            long long value = 0;
            if (!hasValue || !Number(text, low, high, value)) return false;
            target = static_cast<std::remove_reference_t<decltype(target)>>(value);
            return true;
        };
        bool good = hasValue;
        // An empty folder text passes here and is caught after the loop. The lowest --end, day
        // 3700, lies beyond the most --days can reach back, 3660, so the first moment stays above
        // 0.
        if (option == "--folder") settings.unitFolder = text;
        else if (option == "--days") good = take(1, 3660, settings.days);
        else if (option == "--end") good = take(86400LL * 3700, 1LL << 40, settings.endUnixSeconds);
        else if (option == "--interval") good = take(1, 86400, settings.intervalSeconds);
        else if (option == "--sensors") good = take(1, 7, settings.sensors);
        else if (option == "--outage-every") good = take(0, 100000, settings.outageEveryHours);
        else if (option == "--outage-minutes") good = take(0, 100000, settings.outageMinutes);
        else if (option == "--seed") good = take(0, 1LL << 31, settings.seed);
        else good = false;
        if (!good) {
            // When a value was taken, i already stands on it, so the option's name is one place
            // back: for "--days x" i is 2 and argv[1] is printed.
            std::fprintf(stderr, "kx70-loggen: bad option %s\n%s", argv[hasValue ? i - 1 : i], kUsage);
            return 2;
        }
    }
    if (settings.unitFolder.empty()) {
        std::fprintf(stderr, "kx70-loggen: --folder is missing\n%s", kUsage);
        return 2;
    }
    std::string problem;
    const std::int64_t lines = kx70::GenerateLogs(settings, problem);
    // Only a negative count is a failure; 0 lines still ends with exit code 0.
    if (lines < 0) {
        std::fprintf(stderr, "kx70-loggen: %s\n", problem.c_str());
        return 1;
    }
    std::printf("%lld lines in %s\n", static_cast<long long>(lines), settings.unitFolder.c_str());
    return 0;
}
