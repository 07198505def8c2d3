// kx70d's entry: settings from the command line and file, then the collector on the event
// loop until SIGTERM or SIGINT. No display is needed.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <malloc.h>
#include <string>
#include <vector>

#include "ServiceSignals.h"
#include "collector/Collector.h"
#include "collector/CollectorCommandLine.h"
#include "collector/Journal.h"
#include "collector/metrics/MetricsServer.h"
#include "platform/DescriptorLimit.h"
#include "platform/ListenAddress.h"

namespace {

constexpr int kCannotListen = 1;
constexpr int kBadSettings = 2;

void Print(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

std::string VersionText() {
    return std::string("kx70d ") + KX70_VERSION + " (libcurl " + curl_version_info(CURLVERSION_NOW)->version +
           ", Qt " + qVersion() + ")\n";
}

std::string Summary(const kx70::CollectorConfig& config) {
    std::string text = std::to_string(config.units.size());
    if (config.shard.count > 1)
        text += " of " + std::to_string(config.unitsOfAllShards) + (config.unitsOfAllShards == 1 ? " unit" : " units") +
                " (shard " + kx70::ShardText(config.shard) + ")";
    else
        text += config.units.size() == 1 ? " unit" : " units";
    text += config.logFolder.empty() ? ", no logs" : ", logs in " + config.logFolder;
    text += ", metrics on " + kx70::HostAndPort(config.listenHost, config.listenPort);
    for (const kx70::AddressRange& range : config.probeAllow)
        text += (&range == &config.probeAllow.front() ? ", /probe within " : ", ") + kx70::AddressRangeText(range);
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const kx70::CollectorInvocation invocation = kx70::ParseCollectorCommandLine(args);
    using Action = kx70::CollectorInvocation::Action;
    if (invocation.action == Action::Help) {
        Print(stdout, kx70::CollectorUsage());
        return 0;
    }
    if (invocation.action == Action::Version) {
        Print(stdout, VersionText());
        return 0;
    }
    if (!invocation.error.empty()) {
        kx70::WriteJournal(kx70::JournalLevel::Error, invocation.error);
        return kBadSettings;
    }
    if (invocation.action == Action::CheckConfig) {
        Print(stdout, "kx70d: settings are good: " + Summary(invocation.config) + "\n");
        return 0;
    }

    // A scrape renders a page of a megabyte or more on one of the server's threads. With
    // glibc's moving threshold, freeing it once raises the threshold, and from then on each
    // thread's pool keeps such pages for good: memory crept up with every thread that served a
    // scrape. A fixed threshold maps large blocks and hands them back when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Every unit holds a socket while it reads and its log file open.
    if (const std::string problem = kx70::RaiseDescriptorLimit(); !problem.empty())
        kx70::WriteJournal(kx70::JournalLevel::Warning, problem);
    QCoreApplication application(argc, argv);
    kx70::SystemClock clock;
    kx70::Collector collector(invocation.config, clock);
    // Probes are read on this thread's event loop, beside the collector's units.
    kx70::Prober prober(invocation.config.probeAllow, invocation.config.decimalSeparator, clock);
    kx70::MetricsServer metrics(collector.Source());
    metrics.ServeProbes(prober.Gate());
    if (const std::string problem = metrics.Start(invocation.config.listenHost, invocation.config.listenPort);
        !problem.empty()) {
        kx70::WriteJournal(kx70::JournalLevel::Error, problem);
        return kCannotListen;
    }

    ServiceSignals serviceSignals(
        [](int signal) {
            // The loop ends at its next pass; the collector stops once, below.
            kx70::WriteJournal(kx70::JournalLevel::Info, std::string("stopping on SIG") + sigabbrev_np(signal));
            QCoreApplication::quit();
        },
        [&collector] {
            kx70::WriteJournal(kx70::JournalLevel::Info, "SIGHUP: reopening the log files");
            collector.ReopenLogs();
        });
    kx70::WriteJournal(kx70::JournalLevel::Info, "reading " + Summary(invocation.config));
    collector.Start();
    const int status = QCoreApplication::exec();
    collector.Stop();
    return status;
}
