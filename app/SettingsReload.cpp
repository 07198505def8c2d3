#include "SettingsReload.h"

#include "collector/Collector.h"
#include "collector/CollectorCommandLine.h"
#include "collector/ConfigReload.h"
#include "collector/Journal.h"

namespace {

// A journal line stays short with a thousand units: a few names, then how many more.
constexpr std::size_t kNamesTold = 5;

std::string Told(const std::vector<std::string>& names, const std::string& what) {
    std::string text = std::to_string(names.size()) + " " + what + " (";
    for (std::size_t i = 0; i < names.size() && i < kNamesTold; ++i) text += (i > 0 ? ", " : "") + names[i];
    if (names.size() > kNamesTold) text += " and " + std::to_string(names.size() - kNamesTold) + " more";
    return text + ")";
}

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

SettingsReload::SettingsReload(std::vector<std::string> args, kx70::CollectorConfig running, kx70::Collector& collector)
    : args_(std::move(args)), running_(std::move(running)), collector_(collector) {}

void SettingsReload::Run() {
    kx70::CollectorInvocation invocation = kx70::ParseCollectorCommandLine(args_);
    if (!invocation.errors.empty()) {
        for (const std::string& problem : invocation.errors)
            kx70::WriteJournal(kx70::JournalLevel::Error, "settings not reloaded, the running ones stay: " + problem);
        collector_.ReloadRefused();
        return;
    }
    for (const std::string& kept : kx70::KeepRestartOnlySettings(running_, invocation.config))
        kx70::WriteJournal(kx70::JournalLevel::Warning, kept);
    const kx70::Collector::UnitChanges changes = collector_.Reload(invocation.config);
    running_ = std::move(invocation.config);
    kx70::WriteJournal(kx70::JournalLevel::Info, "settings reloaded; units: " + ChangesText(changes));
}
