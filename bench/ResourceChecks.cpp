// kx70_resources: what the program takes from the machine over time.
//   kx70_resources wait-cpu               CPU used while a read waits on a unit that accepts
//                                         the connection and never answers (8 s of the wait)
//   kx70_resources soak ADDRESS COUNT     COUNT reads with logging on against the unit at
//                                         ADDRESS, ticked as fast as they go: memory, open
//                                         files, log lines, errors
//   kx70_resources freeze [CASE]          one read of a unit that floods the header or sends a
//                                         large document: how long the window handled no
//                                         events, and its resident memory; without CASE, the
//                                         names of the cases
// Both run the main window offscreen in a temporary folder; results go to standard output.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "BenchWindow.h"
#include "fetch/HttpCli.h"
#include "support/FloodAnswers.h"
#include "support/LargeDocuments.h"
#include "support/SampleDocuments.h"
#include "support/ScriptedHttpServer.h"
#include "ui/Controls.h"

namespace {

using Clock = std::chrono::steady_clock;
using kx70::TKX70f1;

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A figure in KiB from /proc/self/status, such as "VmRSS:" (resident now) or "VmHWM:" (its peak).
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

long ResidentKiB() { return StatusKiB("VmRSS:"); }

// What each open descriptor refers to, the one reading the folder left out.
std::vector<std::string> OpenDescriptorTargets() {
    std::vector<std::string> targets;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return targets;
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        targets.push_back(std::string(entry->d_name) + "=" + (length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?"));
    }
    ::closedir(fds);
    std::sort(targets.begin(), targets.end());
    return targets;
}

int OpenDescriptors() { return static_cast<int>(OpenDescriptorTargets().size()); }

int Threads() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(tasks);
    }
    return count;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : " ") + part;
    return joined;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

int WaitCpu() {
    constexpr auto kSettle = std::chrono::milliseconds(1000);
    constexpr auto kMeasured = std::chrono::milliseconds(8000);
    kx70::test::ScriptedHttpServer silentUnit;
    silentUnit.Play({kx70::test::ScriptedAnswer{true, "", kx70::test::ScriptedAnswer::Then::StayOpen}});
    const auto fixture = kx70::bench::StartedWindow();
    TKX70f1& window = fixture->Window();
    window.IPAddress->setText(QString::fromStdString(silentUnit.Address()));

    // Samples taken from inside the read's wait, after it has settled.
    double cpuAtStart = 0;
    double cpuAtEnd = 0;
    Clock::time_point wallAtStart;
    Clock::time_point wallAtEnd;
    QTimer::singleShot(kSettle, Qt::PreciseTimer, &window, [&] {
        cpuAtStart = CpuSeconds();
        wallAtStart = Clock::now();
    });
    QTimer::singleShot(kSettle + kMeasured, Qt::PreciseTimer, &window, [&] {
        cpuAtEnd = CpuSeconds();
        wallAtEnd = Clock::now();
    });
    fixture->app.Guard([&] { window.ReadTemperOnce(); });

    const double wall = std::chrono::duration<double>(wallAtEnd - wallAtStart).count();
    if (wall <= 0) {
        std::printf("the read ended before the measurement did: %s\n", window.InfoLabel->Caption().c_str());
        return 1;
    }
    const double percent = 100.0 * (cpuAtEnd - cpuAtStart) / wall;
    std::printf("CPU while a read waits on a silent unit: %.3f s over %.1f s = %.2f %% of one core (goal < 1 %%: %s)\n",
                cpuAtEnd - cpuAtStart, wall, percent, Verdict(percent < 1.0));
    std::printf("the read ended with: %s\n", window.InfoLabel->Caption().c_str());
    return percent < 1.0 ? 0 : 1;
}

// The log's lines, and how many of them are not a time stamp followed by sensors.
struct LogCount {
    long lines = 0;
    long malformed = 0;
};

LogCount CountLogLines(const char* path, int sensors) {
    LogCount count;
    std::ifstream log(path, std::ios::binary);
    for (std::string line; std::getline(log, line);) {
        ++count.lines;
        const bool wellFormed = line.ends_with('\r') && line.size() > 14 &&
                                std::count(line.begin(), line.end(), ';') == sensors;
        if (!wellFormed) ++count.malformed;
    }
    return count;
}

int Soak(const std::string& address, long target, int sensors) {
    constexpr long kWarmUpReads = 1000;
    // Qt's pool threads (the first paint uses them) end after 30 s without work, each closing
    // its event descriptor; kept for the run, the count tells the program's own files.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    const auto fixture = kx70::bench::StartedWindow();
    TKX70f1& window = fixture->Window();
    window.IPAddress->setText(QString::fromStdString(address));
    window.EnableReadButtons(true);
    window.cbSaveTofile->setChecked(true);
    window.cbFixedname->setChecked(true);
    window.Timer1->setInterval(0);  // a tick as soon as the last read is done

    long reads = 0;
    window.HttpCli2->OnRequestDone = [&reads, done = window.HttpCli2->OnRequestDone] {
        done();
        ++reads;
    };
    long residentAfterWarmUp = 0;
    std::vector<std::string> descriptorsAfterWarmUp;
    long residentAtEnd = 0;
    std::vector<std::string> descriptorsAtEnd;
    const auto started = Clock::now();
    auto report = [&](const char* when) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("%-10s reads %7ld  VmRSS %6ld KiB  open files %3d  threads %2d  %.1f s  %.2f ms per read\n", when,
                    reads, ResidentKiB(), OpenDescriptors(), Threads(), seconds,
                    reads > 0 ? 1000.0 * seconds / static_cast<double>(reads) : 0.0);
        std::fflush(stdout);
    };
    report("start");
    long lastReported = 0;
    // Connected after the window's own handler, so it runs once each tick is done. A tick that
    // came while a read waited was refused and is skipped: files and memory are sampled
    // between reads, with the log open.
    QObject::connect(window.Timer1, &QTimer::timeout, &window, [&] {
        if (window.HttpCli2->Busy() || reads == lastReported) return;
        lastReported = reads;
        if (reads == std::min(kWarmUpReads, target)) {
            residentAfterWarmUp = ResidentKiB();
            descriptorsAfterWarmUp = OpenDescriptorTargets();
            report("warmed up");
        } else if (reads % 10000 == 0) {
            report("running");
        }
        if (reads < target) return;
        residentAtEnd = ResidentKiB();
        descriptorsAtEnd = OpenDescriptorTargets();
        report("end");
        fixture->app.Guard([&] { window.buReadRepeatedlyClick(); });  // stops and closes the log
        QCoreApplication::quit();
    });
    fixture->app.Guard([&] { window.buReadRepeatedlyClick(); });
    QApplication::exec();
    fixture->app.ShowPendingErrors();

    const LogCount log = CountLogLines("./KX70Data.txt", sensors);
    const auto& boxes = fixture->boxes.Shown();
    const long growth = residentAtEnd - residentAfterWarmUp;
    const bool memoryMet = growth < 2048;
    const bool descriptorsMet = descriptorsAtEnd == descriptorsAfterWarmUp;
    const bool logMet = log.lines == reads && log.malformed == 0 && !window.FLogging;
    std::printf("reads: %ld of %ld\n", reads, target);
    const long warmUp = std::min(kWarmUpReads, target);
    std::printf("resident memory: %ld KiB after %ld reads, %ld KiB after the last: growth %ld KiB "
                "(goal < 2048 KiB: %s)\n",
                residentAfterWarmUp, warmUp, residentAtEnd, growth, Verdict(memoryMet));
    std::printf("open files: %zu after %ld reads, %zu after the last, log open (goal unchanged: %s); %d once it is "
                "closed\n",
                descriptorsAfterWarmUp.size(), warmUp, descriptorsAtEnd.size(), Verdict(descriptorsMet), OpenDescriptors());
    if (!descriptorsMet) {
        std::printf("  after %ld reads: %s\n", warmUp, Joined(descriptorsAfterWarmUp).c_str());
        std::printf("  after the last: %s\n", Joined(descriptorsAtEnd).c_str());
    }
    std::printf("log lines: %ld, malformed %ld (goal one per read: %s)\n", log.lines, log.malformed, Verdict(logMet));
    std::printf("error boxes: %zu (goal none: %s)\n", boxes.size(), Verdict(boxes.empty()));
    for (std::size_t i = 0; i < boxes.size() && i < 5; ++i) std::printf("  %s\n", boxes[i].text.c_str());
    return memoryMet && descriptorsMet && logMet && boxes.empty() ? 0 : 1;
}

// The floods, then the large documents.
std::vector<std::string> FreezeCaseNames() {
    std::vector<std::string> names(std::begin(kx70::test::kFloods), std::end(kx70::test::kFloods));
    for (std::string& name : kx70::test::LargeDocumentNames()) names.push_back(std::move(name));
    return names;
}

kx70::test::ScriptedAnswer FreezeAnswer(const std::string& name) {
    const auto names = kx70::test::LargeDocumentNames();
    if (std::find(names.begin(), names.end(), name) != names.end())
        return kx70::test::HttpAnswer("200 OK", kx70::test::LargeDocument(name));
    return kx70::test::FloodAnswer(name, kx70::test::kRoomCellarDocument);
}

int Freeze(const std::string& name) {
    using std::chrono::milliseconds;
    constexpr milliseconds kProbeInterval{5};
    constexpr milliseconds kAfterTheRead{1000};  // for the repaints and boxes it leaves
    kx70::test::ScriptedHttpServer unit;
    unit.Play({FreezeAnswer(name)});
    const auto fixture = kx70::bench::StartedWindow();
    TKX70f1& window = fixture->Window();
    window.IPAddress->setText(QString::fromStdString(unit.Address()));
    window.EnableReadButtons(true);
    const long residentBefore = ResidentKiB();
    const long peakBefore = StatusKiB("VmHWM:");

    // A probe due every few milliseconds: the longest gap between its ticks is the longest
    // time the window handled no events.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeInterval);
    Clock::time_point lastTick = Clock::now();
    Clock::duration longestPause{};
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestPause = std::max(longestPause, now - lastTick);
        lastTick = now;
    });
    Clock::duration readTime{};
    QTimer::singleShot(0, &window, [&] {
        const auto started = Clock::now();
        fixture->app.Guard([&] { window.buReadTturesClick(); });
        readTime = Clock::now() - started;
        QTimer::singleShot(kAfterTheRead, qApp, &QCoreApplication::quit);
    });
    probe.start();
    QApplication::exec();

    const auto inMs = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const std::string& info = window.InfoLabel->Caption();
    const auto& boxes = fixture->boxes.Shown();
    std::printf("%s | %.0f ms | %.0f ms | %.1f MiB | %.1f MiB | %.1f MiB | %s%s | %s\n", name.c_str(), inMs(readTime),
                inMs(longestPause), residentBefore / 1024.0, std::max(peakBefore, StatusKiB("VmHWM:")) / 1024.0,
                ResidentKiB() / 1024.0, info.substr(0, 48).c_str(), info.size() > 48 ? "..." : "",
                boxes.empty() ? "no box" : boxes[0].text.substr(0, 60).c_str());
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kx70_resources wait-cpu\n       kx70_resources soak ADDRESS COUNT [SENSORS]\n"
                 "       kx70_resources freeze [CASE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 1 && args[0] == "wait-cpu") return WaitCpu();
    if (args.size() == 1 && args[0] == "freeze") {
        for (const std::string& name : FreezeCaseNames()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (args.size() == 2 && args[0] == "freeze") return Freeze(args[1].toStdString());
    if ((args.size() == 3 || args.size() == 4) && args[0] == "soak") {
        bool countValid = false;
        const long count = args[2].toLong(&countValid);
        const int sensors = args.size() == 4 ? args[3].toInt() : 4;
        if (!countValid || count < 1 || sensors < 1) return Usage();
        return Soak(args[1].toStdString(), count, sensors);
    }
    return Usage();
}
