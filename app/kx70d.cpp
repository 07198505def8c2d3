// kx70d's entry: settings from the command line and file, then the collector on the event
// loop until SIGTERM or SIGINT. No display is needed.
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <string>
#include <vector>

#include "ServiceManagerNotices.h"
#include "ServiceSignals.h"
#include "SettingsReload.h"
#include "collector/dashboard/Dashboard.h"
#include "collector/config/CollectorCommandLine.h"
#include "collector/engine/Collector.h"
#include "collector/journal/Journal.h"
#include "collector/journal/JournalRateBound.h"
#include "collector/logs/LogFolder.h"
#include "collector/metrics/BuildInfo.h"
#include "collector/mqtt/MqttPublisher.h"
#include "collector/probe/ProbeRoute.h"
#include "collector/web/EndpointSecurity.h"
#include "collector/web/MetricsServer.h"
#include "collector/web/WebConfig.h"
#include "platform/DescriptorLimit.h"
#include "platform/ListenAddress.h"

namespace {

constexpr int kCannotListen = 1;
constexpr int kBadSettings = 2;
constexpr std::size_t kSighupsToldPerMinute = 10;
// How soon a certificate renewed on disk is served.
constexpr std::chrono::seconds kCertificateCheckInterval{3};

void Print(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

std::string VersionText() {
    const kx70::BuildInfo& build = kx70::ThisBuild();
    return "kx70d " + build.version + " (libcurl " + build.libcurl + ", Qt " + build.qt + ")\n";
}

std::string Count(std::size_t count, const std::string& thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string Summary(const kx70::CollectorConfig& config, const kx70::WebConfig& web) {
    std::string text = config.shard.count > 1 ? std::to_string(config.units.size()) + " of " +
                                                    Count(config.unitsOfAllShards, "unit") + " (shard " +
                                                    kx70::ShardText(config.shard) + ")"
                                              : Count(config.units.size(), "unit");
    text += config.logFolder.empty() ? ", no logs" : ", logs in " + config.logFolder;
    if (!config.logFolder.empty() && config.keepDays) text += " kept " + std::to_string(*config.keepDays) + " days";
    text += ", metrics on " + kx70::HostAndPort(config.listenHost, config.listenPort);
    if (!config.webConfigFile.empty()) {
        text += web.tls ? " with TLS" : " without TLS";
        text += web.basicAuthUsers.empty() ? ", no basic auth" : ", basic auth for " + Count(web.basicAuthUsers.size(), "user");
        text += " (" + config.webConfigFile + ")";
    }
    if (config.mqtt) text += ", MQTT to " + kx70::MqttBrokerText(*config.mqtt);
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
    std::vector<std::string> problems = invocation.errors;
    // The folder is only tried when checking: kx70d itself starts without it and logs once
    // it can be made, as it may live on a disk that comes later.
    if (problems.empty() && invocation.action == Action::CheckConfig && !invocation.config.logFolder.empty())
        if (std::string problem = kx70::CheckLogFolder(invocation.config.logFolder); !problem.empty())
            problems.push_back(std::move(problem));
    kx70::WebConfig webConfig;
    if (const std::string& file = invocation.config.webConfigFile; !file.empty())
        if (std::string problem = kx70::ReadWebConfigFile(file, webConfig); !problem.empty())
            problems.push_back(std::move(problem));
    for (const std::string& problem : problems) kx70::WriteJournal(kx70::JournalLevel::Error, problem);
    if (!problems.empty()) return kBadSettings;
    if (invocation.action == Action::CheckConfig) {
        Print(stdout, "kx70d: settings are good: " + Summary(invocation.config, webConfig) + "\n");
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
    // Outlives the collector, whose snapshots wake it.
    std::optional<kx70::MqttPublisher> mqtt;
    kx70::Collector collector(invocation.config, clock);
    // Probes are read on this thread's event loop, beside the collector's units.
    kx70::Prober prober(invocation.config.probeAllow, invocation.config.decimalSeparator, clock);
    // The dashboard and its API, history read back from the logs; it outlives the server that
    // calls it.
    kx70::Dashboard::Settings dashboardSettings;
    dashboardSettings.logFolder = invocation.config.logFolder;
    dashboardSettings.telemetryPath = invocation.config.telemetryPath;
    kx70::Dashboard dashboard(collector.Source(), std::move(dashboardSettings));
    kx70::MetricsServer metrics(collector.Source());
    metrics.ServeMetricsAt(invocation.config.telemetryPath);
    metrics.SetBasicAuth(BasicAuthCheck(webConfig));
    metrics.SetResponseHeaders(webConfig.responseHeaders);
    metrics.AddDeferredRoute(std::string(kx70::kProbePath), kx70::ProbeRoute(prober.Gate()));
    dashboard.ServeOn(metrics);
    if (const std::string problem =
            metrics.Start(invocation.config.listenHost, invocation.config.listenPort, webConfig.tls);
        !problem.empty()) {
        kx70::WriteJournal(kx70::JournalLevel::Error, problem);
        return kCannotListen;
    }

    SettingsReload reload(args, invocation.config, webConfig, collector, metrics);
    // Certificate managers replace the files and expect the server to notice.
    QTimer certificateRenewal;
    QObject::connect(&certificateRenewal, &QTimer::timeout, [&reload] { reload.RenewCertificateFromFiles(); });
    certificateRenewal.start(kCertificateCheckInterval);  // with TLS settings, now or after a reload
    ServiceSignals serviceSignals(
        [](int signal) {
            // The loop ends at its next pass; the collector stops once, below.
            kx70::WriteJournal(kx70::JournalLevel::Info, std::string("stopping on SIG") + sigabbrev_np(signal));
            QCoreApplication::quit();
        },
        [&collector, &reload, sighups = kx70::JournalRateBound(kSighupsToldPerMinute)]() mutable {
            // Every SIGHUP reopens the logs and reads the settings; the journal hears of the
            // first few of a minute, and then how many it did not.
            const std::optional<std::uint64_t> told = sighups.Take(std::chrono::steady_clock::now());
            if (told)
                kx70::WriteJournal(kx70::JournalLevel::Info,
                                   "SIGHUP: reopening the log files" +
                                       (*told > 0 ? " (" + std::to_string(*told) + " SIGHUPs not told since the last)"
                                                  : std::string()));
            collector.ReopenLogs();
            reload.Run(told.has_value());
        });
    if (const auto& settings = invocation.config.mqtt) {
        const kx70::DeviceFacts facts{kx70::ThisBuild().version,
                                      kx70::StatusPageUrl(*settings, invocation.config.listenHost,
                                                          invocation.config.listenPort, kx70::MqttPublisher::HostName()),
                                      {}};
        mqtt.emplace(*settings, invocation.config.shard, facts, collector.Source());
        collector.AddSnapshotListener([&mqtt] { mqtt->SnapshotChanged(); });
        mqtt->Start();
    }
    kx70::WriteJournal(kx70::JournalLevel::Info, "reading " + Summary(invocation.config, webConfig));
    collector.Start();
    ServiceManagerNotices serviceManager;
    if (const std::string problem = serviceManager.Ready(); !problem.empty())
        kx70::WriteJournal(kx70::JournalLevel::Warning, problem);
    const int status = QCoreApplication::exec();
    serviceManager.Stopping();
    collector.Stop();
    if (mqtt) mqtt->Stop();
    return status;
}
