#pragma once
// kx70d as the process tests run it: the real program with its metrics on a free loopback
// port, its journal taken in, its /metrics scraped, and its daily logs read back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "collector/LogFiles.h"
#include "collector/LoopbackUnits.h"
#include "support/ChildProcess.h"

namespace kx70::test {

// Root writes through any permission; tests that need a permission to bite run the process
// as nobody, as it would bite for the service's own user.
inline constexpr uid_t kNobody = 65534;
inline bool AsRoot() { return ::geteuid() == 0; }

inline std::string ReadsSeries(const std::string& unit, const std::string& outcome) {
    return "kx70_reads_total{unit=\"" + unit + "\",outcome=\"" + outcome + "\"}";
}
inline std::string UnitSeries(const std::string& family, const std::string& unit) {
    return family + "{unit=\"" + unit + "\"}";
}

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

// kx70d with metrics on a free loopback port, started through env when it needs variables
// and, as root when asked, through setpriv as nobody. The port is given with --listen, or
// by the configuration file when the test says which port that names.
class Kx70d {
public:
    enum class User { Same, NobodyWhenRoot };

    explicit Kx70d(std::vector<std::string> args, const std::vector<std::string>& environment = {},
                   User user = User::Same, int metricsPortInFile = 0)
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
        process_ = std::make_unique<ChildProcess>(program, command);
        if (!process_->WaitForErr("kx70d: reading ", std::chrono::seconds(10)))
            throw std::runtime_error("kx70d did not start: " + Err());
    }

    ChildProcess& Process() { return *process_; }
    const std::string& Err() const { return process_->Err(); }
    int Port() const { return port_; }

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

    std::string Scrape() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval bound{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        std::string text;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
                char buffer[65536];
                for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    text.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(fd);
        return text;
    }

    static std::optional<double> ValueIn(const std::string& scrape, const std::string& series) {
        const std::size_t at = scrape.find("\n" + series + " ");
        if (at == std::string::npos) return std::nullopt;
        return std::strtod(scrape.c_str() + at + series.size() + 2, nullptr);
    }
    std::optional<double> Value(const std::string& series) const { return ValueIn(Scrape(), series); }
    double Count(const std::string& series) const { return Value(series).value_or(-1); }

    // Polls /metrics until holds() is true of a scrape; false when the bound passed first.
    bool WaitForScrape(const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!holds(Scrape())) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Pump(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool WaitForCount(const std::string& series, double atLeast, std::chrono::milliseconds bound) {
        return WaitForScrape([&](const std::string& scrape) { return ValueIn(scrape, series).value_or(-1) >= atLeast; },
                             bound);
    }

private:
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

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

// Nothing lost: each good read of the unit is a whole line in a file under folder, or a
// counted write error. Good reads may go on meanwhile, so the counts are taken until two
// scrapes around the files agree.
inline void ExpectEveryGoodReadLogged(Kx70d& kx70d, const std::string& unit, const std::string& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    double ok = -1, errors = -1, before = -2;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < deadline) {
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

}  // namespace kx70::test
