#pragma once
// kx70d as the process tests run it: the real program with its metrics on a free loopback
// port, its journal taken in, its /metrics fetched with libcurl and read by the exposition
// grammar, and its daily logs read back; and a fleet for it to read, of good units (one fast
// scripted server, logged) and silent ones (a port that never accepts). The checks: no good
// read lost its line, the reads kept their grid, the program stops cleanly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "collector/LogFiles.h"
#include "collector/LoopbackUnits.h"
#include "collector/history/SensorNames.h"
#include "support/ChildProcess.h"
#include "support/ExpositionGrammar.h"
#include "support/HttpFetch.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace kx70::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Root writes through any permission; tests that need a permission to bite run the process
// as nobody, as it would bite for the service's own user.
inline constexpr uid_t kNobody = 65534;
inline bool AsRoot() { return ::geteuid() == 0; }

// Every line of a log file, without its CR LF; a file that ends mid-line gets a last line
// that cannot pass IsWholeLine.
inline std::vector<std::string> LogLines(const std::string& path) {
    const std::string bytes = Bytes(path);
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
        lines.push_back(bytes.substr(from, at - from));
        from = at + 2;
    }
    if (from < bytes.size()) lines.push_back("unfinished: " + bytes.substr(from));
    return lines;
}

// A good read's line: its 14-digit time stamp, then each sensor's value.
inline bool IsWholeLine(const std::string& line) {
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    std::string_view rest = line;
    if (rest.size() < 16 || !digits(rest.substr(0, 14)) || rest[14] != ';') return false;
    rest.remove_prefix(15);
    while (true) {  // each value: -?digits.digits
        const std::string_view value = rest.substr(0, rest.find(';'));
        const std::string_view number = value.starts_with('-') ? value.substr(1) : value;
        const std::size_t point = number.find('.');
        if (point == std::string_view::npos || !digits(number.substr(0, point)) || !digits(number.substr(point + 1)))
            return false;
        if (value.size() == rest.size()) return true;
        rest.remove_prefix(value.size() + 1);
    }
}

// Every line of every log file under folder, in order of its file's name.
inline std::vector<std::string> AllLogLines(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path().filename().string().starts_with("KX70d"))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const std::string& file : files) {
        const auto more = LogLines(file);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

inline std::string ReadsSeries(const std::string& unit, const std::string& outcome) {
    return "kx70_reads_total{unit=\"" + unit + "\",outcome=\"" + outcome + "\"}";
}
inline std::string UnitSeries(const std::string& family, const std::string& unit) {
    return family + "{unit=\"" + unit + "\"}";
}

// A sample as the tests name it: family{label="value",...}, labels as the text gives them.
inline std::string SeriesOf(const ExpositionSample& sample) {
    if (sample.labels.empty()) return sample.name;
    std::string series = sample.name + "{";
    for (const auto& [label, value] : sample.labels)
        series += (series.back() == '{' ? "" : ",") + label + "=\"" + value + "\"";
    return series + "}";
}

// Every sample of a metrics text by series; empty when the text does not read as an
// exposition. The last text's samples are kept: tests look up many series in one scrape.
inline const std::map<std::string, double>& SeriesValues(const std::string& text) {
    thread_local std::optional<std::string> parsedText;
    thread_local std::map<std::string, double> values;
    if (parsedText != text) {
        values.clear();
        const ExpositionParse parse = ParseExposition(text);
        if (parse.error.empty())
            for (const ExpositionSample& sample : parse.samples)
                values[SeriesOf(sample)] = std::strtod(sample.value.c_str(), nullptr);
        parsedText = text;
    }
    return values;
}

// The value of series in a metrics text; none when the text has no such sample.
inline std::optional<double> SeriesValue(const std::string& text, const std::string& series) {
    const std::map<std::string, double>& values = SeriesValues(text);
    const auto found = values.find(series);
    return found == values.end() ? std::nullopt : std::optional<double>(found->second);
}

inline std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

// One scrape's reads per unit and outcome, and whether each unit is up.
struct Scrape {
    Clock::time_point at;
    std::map<std::string, std::map<std::string, long>> reads;
    std::map<std::string, bool> up;

    long Reads(const std::string& unit, const std::string& outcome) const {
        const auto found = reads.find(unit);
        if (found == reads.end()) return 0;
        const auto count = found->second.find(outcome);
        return count == found->second.end() ? 0 : count->second;
    }
    long Total(const std::string& outcome) const {
        long total = 0;
        for (const auto& [unit, outcomes] : reads) total += Reads(unit, outcome);
        return total;
    }
};

// A scrape's reads per unit and outcome, when it was served and reads as an exposition.
inline std::optional<Scrape> ScrapeOf(const FetchResult& answer) {
    if (answer.status != 200) return std::nullopt;
    const ExpositionParse parse = ParseExposition(answer.body);
    if (!parse.error.empty()) return std::nullopt;
    Scrape scrape;
    scrape.at = Clock::now();
    const auto label = [](const ExpositionSample& sample, const std::string& name) {
        for (const auto& [key, value] : sample.labels)
            if (key == name) return value;
        return std::string();
    };
    for (const ExpositionSample& sample : parse.samples) {
        if (sample.name == "kx70_reads_total")
            scrape.reads[label(sample, "unit")][label(sample, "outcome")] = std::stol(sample.value);
        else if (sample.name == "kx70_unit_up")
            scrape.up[label(sample, "unit")] = sample.value == "1";
    }
    return scrape;
}

// How /metrics is fetched: plain http, or https trusting caFile.
struct ScrapeWay {
    std::string caFile;  // empty: http
    std::string Url(int port) const {
        return (caFile.empty() ? "http" : "https") + std::string("://127.0.0.1:") + std::to_string(port) + "/metrics";
    }
    FetchResult Fetch(int port) const {
        FetchOptions options;
        options.caFile = caFile;
        return kx70::test::Fetch(Url(port), options);
    }
};

inline std::optional<Scrape> ScrapeAt(int port, const ScrapeWay& way = {}) { return ScrapeOf(way.Fetch(port)); }

// kx70d with metrics on a free loopback port, started through env when it needs variables
// and, as root when asked, through setpriv as nobody; with a lower soft limit of open files
// when asked, inherited as a service gets it from systemd. The port is given with --listen,
// or by the configuration file when the test says which port that names.
class Kx70d {
public:
    enum class User { Same, NobodyWhenRoot };

    explicit Kx70d(std::vector<std::string> args, const std::vector<std::string>& environment = {},
                   User user = User::Same, int metricsPortInFile = 0,
                   std::optional<rlim_t> softDescriptorLimit = std::nullopt)
        : port_(metricsPortInFile != 0 ? metricsPortInFile : FreeLoopbackPort()) {
        std::vector<std::string> command;
        if (user == User::NobodyWhenRoot && AsRoot())
            command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                       "--clear-groups"};
        if (!environment.empty()) {
            command.push_back("/usr/bin/env");
            command.insert(command.end(), environment.begin(), environment.end());
        }
        command.push_back(KX70D_PATH);
        command.insert(command.end(), args.begin(), args.end());
        if (metricsPortInFile == 0) command.insert(command.end(), {"--listen", "127.0.0.1:" + std::to_string(port_)});
        const std::string program = command.front();
        command.erase(command.begin());
        rlimit original{};
        ::getrlimit(RLIMIT_NOFILE, &original);
        if (softDescriptorLimit) {
            rlimit lowered = original;
            lowered.rlim_cur = *softDescriptorLimit;
            ::setrlimit(RLIMIT_NOFILE, &lowered);
        }
        process_ = std::make_unique<ChildProcess>(program, command);
        ::setrlimit(RLIMIT_NOFILE, &original);
        if (!process_->WaitForErr("kx70d: reading ", std::chrono::seconds(10)))
            throw std::runtime_error("kx70d did not start: " + Err());
    }

    ChildProcess& Process() { return *process_; }
    const std::string& Err() const { return process_->Err(); }
    int MetricsPort() const { return port_; }

    // The journal's lines that hold text.
    std::vector<std::string> JournalLines(const std::string& text) {
        Pump(std::chrono::milliseconds(0));
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t at = Err().find('\n'); at != std::string::npos; at = Err().find('\n', from)) {
            const std::string line = Err().substr(from, at - from);
            if (line.find(text) != std::string::npos) lines.push_back(line);
            from = at + 1;
        }
        return lines;
    }

    // Takes in what the process wrote for up to the bound; a journal never holds a NUL.
    void Pump(std::chrono::milliseconds bound) { process_->WaitForErr(std::string(1, '\0'), bound); }

    // Waits until done() holds, taking the journal in meanwhile so that kx70d never waits on
    // a full pipe; false when the bound passed first.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            Pump(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Scrapes go over https from now on, trusting caFile.
    void ScrapeOverHttps(const std::string& caFile) { way_.caFile = caFile; }

    // The metrics text, or "" when none was served.
    std::string Scrape() const {
        const FetchResult answer = way_.Fetch(port_);
        return answer.status == 200 ? answer.body : std::string();
    }
    std::optional<kx70::test::Scrape> ScrapeNow() const { return ScrapeAt(port_, way_); }

    static std::optional<double> ValueIn(const std::string& scrape, const std::string& series) {
        return SeriesValue(scrape, series);
    }
    std::optional<double> Value(const std::string& series) const { return ValueIn(Scrape(), series); }
    double Count(const std::string& series) const { return Value(series).value_or(-1); }

    // Polls /metrics until holds() is true of a scrape; false when the bound passed first.
    bool WaitForScrape(const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds bound) {
        return WaitUntil([&] { return holds(Scrape()); }, bound);
    }
    bool WaitForCount(const std::string& series, double atLeast, std::chrono::milliseconds bound) {
        return WaitForScrape([&](const std::string& scrape) { return ValueIn(scrape, series).value_or(-1) >= atLeast; },
                             bound);
    }

private:
    int port_;
    ScrapeWay way_;
    std::unique_ptr<ChildProcess> process_;
};

inline std::vector<std::string> UnitNames(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// A port on 127.0.0.1 that takes connections into a deep queue and never accepts them:
// every read there waits until kx70d gives up on it.
class SilentListener {
public:
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, SOMAXCONN) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    // Connections waiting in its queue (for a listening socket, TCP_INFO's unacked count).
    int Waiting() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? static_cast<int>(info.tcpi_unacked) : -1;
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

// kx70d reading good units (from one fast scripted server, logged) and silent ones (not
// logged, since they never answer) every second.
class Kx70dRun {
public:
    // extraArgs go on kx70d's command line after the units.
    Kx70dRun(int goodUnits, int silentUnits, std::optional<rlim_t> softDescriptorLimit = std::nullopt,
             const std::vector<std::string>& extraArgs = {})
        : good_(UnitNames("good", goodUnits)), silent_(UnitNames("silent", silentUnits)) {
        units_.Play({HttpAnswer("200 OK", kRoomCellarDocument)});
        std::vector<std::string> args{"--interval", "1", "--log-folder", logs_.Path()};
        for (const std::string& name : good_) args.insert(args.end(), {"--unit", name + "=" + units_.Address()});
        for (const std::string& name : silent_) args.insert(args.end(), {"--unit", name + "=" + silence_.Address()});
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        kx70d_ = std::make_unique<Kx70d>(args, std::vector<std::string>{}, Kx70d::User::Same, 0, softDescriptorLimit);
    }

    Kx70d& Program() { return *kx70d_; }
    ChildProcess& Process() { return kx70d_->Process(); }
    const std::vector<std::string>& Good() const { return good_; }
    const std::vector<std::string>& Silent() const { return silent_; }
    int MetricsPort() const { return kx70d_->MetricsPort(); }
    std::string LogFolder() const { return logs_.Path(); }

    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        return kx70d_->WaitUntil(done, bound);
    }
    std::optional<Scrape> ScrapeNow() { return kx70d_->ScrapeNow(); }

    // Waits for a scrape where check holds; the last scrape taken.
    std::optional<Scrape> ScrapeUntil(const std::function<bool(const Scrape&)>& check, std::chrono::milliseconds bound) {
        std::optional<Scrape> last;
        WaitUntil(
            [&] {
                last = ScrapeNow();
                return last && check(*last);
            },
            bound);
        return last;
    }

    // Every good unit has had at least `reads` good reads.
    std::optional<Scrape> WaitForGoodReads(long reads, std::chrono::milliseconds bound) {
        return ScrapeUntil(
            [&](const Scrape& scrape) {
                for (const std::string& unit : good_)
                    if (scrape.Reads(unit, "ok") < reads) return false;
                return true;
            },
            bound);
    }

    // Ends the good units' answers: their reads fail from now on, and their counts of good
    // reads stand still. The scrape once every good unit is down.
    std::optional<Scrape> StopGoodUnits() {
        units_.Play({ScriptedAnswer{false, "", ScriptedAnswer::Then::Reset}});
        return ScrapeUntil(
            [&](const Scrape& scrape) {
                for (const std::string& unit : good_)
                    if (scrape.up.at(unit)) return false;
                return true;
            },
            20s);
    }

    // The unit's daily files; its sensor-names file beside them is not one.
    std::vector<std::string> LogFiles(const std::string& unit) const {
        std::vector<std::string> files;
        const std::filesystem::path folder = std::filesystem::path(logs_.Path()) / unit;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().filename() != kSensorNamesFileName) files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

private:
    std::vector<std::string> good_;
    std::vector<std::string> silent_;
    TemporaryFolder logs_;
    ScriptedHttpServer units_;
    SilentListener silence_;
    std::unique_ptr<Kx70d> kx70d_;
};

// Every log line whole (14-digit time stamp, CR LF, no stray line end), in order of time;
// the number of lines per unit.
inline std::map<std::string, long> CheckLogs(const Kx70dRun& run) {
    std::map<std::string, long> lines;
    for (const std::string& unit : run.Good()) {
        std::string previous;
        for (const std::string& file : run.LogFiles(unit)) {
            const std::string bytes = Bytes(file);
            EXPECT_TRUE(bytes.ends_with("\r\n")) << file;
            std::size_t start = 0;
            for (std::size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
                const std::string line = bytes.substr(start, end - start);
                start = end + 2;
                ++lines[unit];
                EXPECT_TRUE(line.size() > 15 && line.find_first_not_of("0123456789") == 14 &&
                            line.find_first_of("\r\n") == std::string::npos)
                    << file << ": " << line;
                EXPECT_LE(previous, line.substr(0, 14)) << file;
                previous = line.substr(0, 14);
            }
            EXPECT_EQ(start, bytes.size()) << file;
        }
    }
    return lines;
}

// Nothing lost: each good read of the unit is a whole line in a file under folder, or a
// counted write error. Good reads may go on meanwhile, so the counts are taken until two
// scrapes around the files agree.
inline void ExpectEveryGoodReadLogged(Kx70d& kx70d, const std::string& unit, const std::string& folder) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    double ok = -1, errors = -1, before = -2;
    std::vector<std::string> lines;
    while (Clock::now() < deadline) {
        const std::string first = kx70d.Scrape();
        before = Kx70d::ValueIn(first, ReadsSeries(unit, "ok")).value_or(-1);
        errors = Kx70d::ValueIn(first, UnitSeries("kx70_log_write_errors_total", unit)).value_or(-1);
        lines = AllLogLines(folder);
        ok = kx70d.Count(ReadsSeries(unit, "ok"));
        if (ok == before && ok == static_cast<double>(lines.size()) + errors) break;
        kx70d.Pump(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ok, before) << "good reads went on";
    EXPECT_EQ(ok, static_cast<double>(lines.size()) + errors) << "lines " << lines.size() << ", lost " << errors;
    for (const std::string& line : lines) EXPECT_TRUE(IsWholeLine(line)) << line;
}

// The same for every good unit of a fleet, after its units have stopped (quiet): every good
// read counted has its line, no line lacks its read, and no line was lost.
inline void ExpectEveryGoodReadLogged(Kx70dRun& run, const Scrape& quiet) {
    CheckLogs(run);
    for (const std::string& unit : run.Good()) {
        ExpectEveryGoodReadLogged(run.Program(), unit, run.LogFolder() + "/" + unit);
        EXPECT_EQ(run.Program().Count(ReadsSeries(unit, "ok")), quiet.Reads(unit, "ok")) << unit;
        EXPECT_EQ(run.Program().Count(UnitSeries("kx70_log_write_errors_total", unit)), 0) << unit;
    }
}

// The reads kept their grid between two scrapes: every good unit read once per whole second
// passed (one tick of slack for where the scrapes fell), and no tick found a read waiting.
inline void ExpectScheduleKept(const Kx70dRun& run, const Scrape& before, const Scrape& after) {
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    const long ticks = static_cast<long>(std::floor(seconds)) - 1;
    for (const std::string& unit : run.Good()) {
        EXPECT_GE(after.Reads(unit, "ok") - before.Reads(unit, "ok"), ticks) << unit << " over " << seconds << " s";
        EXPECT_EQ(after.Reads(unit, "skipped_busy"), 0) << unit;
    }
}

inline void ExpectStopsCleanly(Kx70dRun& run, double* secondsToExit = nullptr) {
    const auto signalled = Clock::now();
    run.Process().Signal(SIGTERM);
    const auto status = run.Process().WaitForExit(30s);
    if (secondsToExit) *secondsToExit = std::chrono::duration<double>(Clock::now() - signalled).count();
    ASSERT_TRUE(status.has_value()) << run.Process().Err();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(run.Process().Err().find("kx70d: stopping on SIGTERM\n"), std::string::npos);
}

}  // namespace kx70::test
