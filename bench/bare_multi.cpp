// The floor kx70d is measured against: the same GETs on the same schedule with nothing
// else, one libcurl multi handle driven by curl_multi_poll. No scan, no log, no metrics.
//   kx70_bare_multi [--interval S] [--seconds S] [--spread] ADDRESS:PORT...
// Each unit is read every interval on a steady grid from the start, one read at a time; a
// tick that finds the read still waiting, or that the loop passed, is counted missed.
// SIGUSR1 prints the counts so far and starts the latency window afresh; SIGTERM, SIGINT
// or the end of --seconds prints the counts and the window's latencies and ends.
#include <curl/curl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Unit {
    std::string url;
    std::string hostHeader;
    curl_slist* headers = nullptr;
    CURL* easy = nullptr;
    bool busy = false;
    Clock::time_point started{};
    Clock::time_point due{};
};

struct Counts {
    unsigned long long reads = 0;   // finished, whatever the outcome
    unsigned long long failed = 0;  // of those, not a 200 with a body
    unsigned long long missed = 0;
};

double Quantile(std::vector<double> seconds, double q) {
    if (seconds.empty()) return 0;
    const auto at = static_cast<std::size_t>(q * static_cast<double>(seconds.size() - 1) + 0.5);
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(at), seconds.end());
    return seconds[at];
}

void PrintCounts(const char* what, const Counts& counts) {
    std::printf("%s reads %llu failed %llu missed %llu\n", what, counts.reads, counts.failed, counts.missed);
    std::fflush(stdout);
}

std::size_t IgnoreBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The request kx70d sends: HTTP/1.0 on a fresh connection that is not kept, its own header
// lines and no proxy, with kx70d's time limits. Each unit keeps its easy handle: that is
// the floor, where kx70d makes a new one per read.
void Configure(Unit& unit) {
    CURL* easy = unit.easy;
    curl_easy_setopt(easy, CURLOPT_URL, unit.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, unit.headers);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);  // as kx70d does for an address
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &IgnoreBody);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &unit);
}

}  // namespace

int main(int argc, char** argv) {
    double interval = 2;
    double seconds = 0;  // 0: until a signal
    bool spread = false;
    std::vector<Unit> units;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--interval" && i + 1 < argc)
            interval = std::atof(argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--spread")
            spread = true;
        else if (!arg.starts_with("--"))
            units.push_back({.url = "http://" + arg + "/temper.xml", .hostHeader = "Host: " + arg});
        else {
            std::fprintf(stderr, "usage: kx70_bare_multi [--interval S] [--seconds S] [--spread] ADDRESS:PORT...\n");
            return 2;
        }
    }
    if (units.empty() || interval <= 0) {
        std::fprintf(stderr, "kx70_bare_multi: give units and an interval above 0\n");
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGTERM, SIGINT}) sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    const auto start = Clock::now();
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    using Due = std::pair<Clock::time_point, std::size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> schedule;
    for (std::size_t i = 0; i < units.size(); ++i) {
        Unit& unit = units[i];
        for (const char* line : {"Host:", "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                                 "User-Agent: Mozilla/4.0 (compatible; ICS)"})
            unit.headers = curl_slist_append(unit.headers, line);
        unit.headers = curl_slist_append(unit.headers, unit.hostHeader.c_str());
        unit.easy = curl_easy_init();
        Configure(unit);
        // Spread: each unit's grid starts at its own offset within the first interval.
        unit.due = start + (spread ? step * static_cast<long>(i) / static_cast<long>(units.size()) : Clock::duration{});
        schedule.emplace(unit.due, i);
    }

    Counts counts;
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    const auto end = seconds > 0 ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))
                                 : Clock::time_point::max();
    bool running = true;
    while (running) {
        const auto now = Clock::now();
        if (now >= end) break;
        while (!schedule.empty() && schedule.top().first <= now) {
            Unit& unit = units[schedule.top().second];
            const std::size_t index = schedule.top().second;
            schedule.pop();
            // Ticks the loop passed without reading count as missed, as does one that finds
            // the read still waiting.
            auto next = unit.due + step;
            while (next <= now) {
                next += step;
                ++counts.missed;
            }
            unit.due = next;
            schedule.emplace(next, index);
            if (unit.busy) {
                ++counts.missed;
                continue;
            }
            unit.busy = true;
            unit.started = now;
            curl_multi_add_handle(multi, unit.easy);
        }
        int running_transfers = 0;
        curl_multi_perform(multi, &running_transfers);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Unit* unit = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &unit);
            long status = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi, message->easy_handle);
            unit->busy = false;
            ++counts.reads;
            if (result != CURLE_OK || status != 200) ++counts.failed;
            latencies.push_back(std::chrono::duration<double>(Clock::now() - unit->started).count());
        }
        const auto wait = std::min(schedule.top().first, end) - Clock::now();
        const int waitMs = static_cast<int>(std::max<long long>(
            0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        curl_waitfd signalWait{.fd = signalFd, .events = CURL_WAIT_POLLIN, .revents = 0};
        curl_multi_poll(multi, &signalWait, 1, waitMs, nullptr);
        signalfd_siginfo info;
        while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGUSR1) {
                PrintCounts("mark", counts);
                latencies.clear();
            } else {
                running = false;
            }
        }
    }
    PrintCounts("end", counts);
    std::printf("latency median %.6f p99 %.6f samples %zu\n", Quantile(latencies, 0.5), Quantile(latencies, 0.99),
                latencies.size());
    for (Unit& unit : units) {
        curl_multi_remove_handle(multi, unit.easy);
        curl_easy_cleanup(unit.easy);
        curl_slist_free_all(unit.headers);
    }
    curl_multi_cleanup(multi);
    curl_global_cleanup();
    return 0;
}
