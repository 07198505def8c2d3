/*
 * Reads the command line and the web configuration again and hands them to the running collector
 * and endpoint only when both reads gave no error. running_ and runningWeb_ hold the settings last
 * handed over and are what the next reload compares against. The certificate check works from the
 * TLS settings in runningWeb_, so it does nothing while those are absent and follows whatever a
 * reload puts there.
 */
#include "SettingsReload.h"

#include <malloc.h>

#include <QTimer>

#include "collector/web/EndpointSecurity.h"

#include "collector/config/CollectorCommandLine.h"
#include "collector/config/ConfigReload.h"
#include "collector/engine/Collector.h"
#include "collector/journal/Journal.h"

namespace {

// A journal line stays short with a thousand units: a few names, then how many more.
constexpr std::size_t kNamesTold = 5;

// Seven names with "added" give "7 added (a, b, c, d, e and 2 more)"; five or fewer are all named.
std::string Told(const std::vector<std::string>& names, const std::string& what) {
    std::string text = std::to_string(names.size()) + " " + what + " (";
    for (std::size_t i = 0; i < names.size() && i < kNamesTold; ++i) text += (i > 0 ? ", " : "") + names[i];
    if (names.size() > kNamesTold) text += " and " + std::to_string(names.size() - kNamesTold) + " more";
    return text + ")";
}

// The unchanged count is added even when zero, so the text is never empty: "2 added (a, b), 40
// unchanged".
std::string ChangesText(const kx70::Collector::UnitChanges& changes) {
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (!changes.added.empty()) add(Told(changes.added, "added"));
    if (!changes.removed.empty()) add(Told(changes.removed, "removed"));
    if (!changes.changed.empty()) add(Told(changes.changed, "changed"));
    add(std::to_string(changes.unchanged) + " unchanged");
    return text;
}

}  // namespace

SettingsReload::SettingsReload(std::vector<std::string> args, kx70::CollectorConfig running, kx70::WebConfig runningWeb,
                               kx70::Collector& collector, kx70::MetricsServer& metrics)
    : args_(std::move(args)),
      running_(std::move(running)),
      runningWeb_(std::move(runningWeb)),
      collector_(collector),
      metrics_(metrics) {}

void SettingsReload::Run(bool tell) {
    const auto journal = [tell](kx70::JournalLevel level, const std::string& text) {
        if (tell) kx70::WriteJournal(level, text);
    };
    kx70::CollectorInvocation invocation = kx70::ParseCollectorCommandLine(args_);
    kx70::WebConfig web;
    // Skipped when the command line has errors. With no file named, web keeps its defaults and
    // those go to the endpoint.
    if (const std::string& file = invocation.config.webConfigFile; invocation.errors.empty() && !file.empty())
        if (std::string problem = kx70::ReadWebConfigFile(file, web); !problem.empty())
            invocation.errors.push_back(std::move(problem));
    if (!invocation.errors.empty()) {
        for (const std::string& problem : invocation.errors)
            journal(kx70::JournalLevel::Error, "settings not reloaded, the running ones stay: " + problem);
        collector_.ReloadRefused();
        return;
    }
    // Must come before Reload and before running_ is replaced: it needs the old settings beside
    // the new.
    for (const std::string& kept : kx70::KeepRestartOnlySettings(running_, invocation.config))
        journal(kx70::JournalLevel::Warning, kept);
    const kx70::Collector::UnitChanges changes = collector_.Reload(invocation.config);
    running_ = std::move(invocation.config);
    ApplyWebConfigChanges(metrics_, runningWeb_, web);
    runningWeb_ = std::move(web);
    journal(kx70::JournalLevel::Info, "settings reloaded; units: " + ChangesText(changes));
    // Removed units free their state in many small blocks, which glibc keeps in its arenas for
    // later allocations: a reload from thousands of units to a few would keep hundreds of
    // megabytes. Handed back once the event loop has let the removed readers go.
    if (!changes.removed.empty()) QTimer::singleShot(0, [] { malloc_trim(0); });
}

void SettingsReload::RenewCertificateFromFiles() {
    if (!runningWeb_.tls) return;
    // Works on a copy, so a failed read leaves the running settings as they were.
    kx70::TlsSettings renewed = *runningWeb_.tls;
    if (std::string problem = kx70::ReadTlsFilesAgain(renewed); !problem.empty()) {
        // The same files are read again at each call, so a read problem is told only when its text
        // differs from the last.
        if (problem != lastRenewalProblem_)
            kx70::WriteJournal(kx70::JournalLevel::Warning,
                               "TLS files changed, the running certificate stays: " + problem);
        lastRenewalProblem_ = std::move(problem);
        return;
    }
    lastRenewalProblem_.clear();
    const kx70::TlsSettings& running = *runningWeb_.tls;
    // Contents are compared, so files rewritten with the same bytes do not disturb the endpoint.
    if (renewed.certPem == running.certPem && renewed.keyPem == running.keyPem &&
        renewed.clientCaPem == running.clientCaPem)
        return;
    if (std::string problem = metrics_.ChangeTls(renewed); !problem.empty()) {
        kx70::WriteJournal(kx70::JournalLevel::Error, "TLS files renewed, the running certificate stays: " + problem);
        lastRenewalProblem_ = std::move(problem);
        return;
    }
    // Replaced only after ChangeTls has succeeded, so the comparison above is made against what is
    // being served.
    runningWeb_.tls = std::move(renewed);
    kx70::WriteJournal(kx70::JournalLevel::Info, "TLS certificate files renewed: served from now on");
}
