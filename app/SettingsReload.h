#pragma once
// kx70d's reload on SIGHUP: the command line read again, with the configuration file it
// names, so its flags still win and its --unit units stay. Good settings go to the collector;
// settings with a problem change nothing. The web configuration file is read again too, and
// the endpoint takes its TLS and users. Either way the journal says what happened.
#include <string>
#include <vector>

#include "collector/config/CollectorConfig.h"
#include "collector/web/WebConfig.h"

namespace kx70 {
class Collector;
class MetricsServer;
}

class SettingsReload {
public:
    // running, runningWeb: the settings kx70d started with; args: its command line without
    // its name.
    SettingsReload(std::vector<std::string> args, kx70::CollectorConfig running, kx70::WebConfig runningWeb,
                   kx70::Collector& collector, kx70::MetricsServer& metrics);

    // tell: whether its lines go to the journal (the SIGHUPs of a minute are told up to a
    // bound); the metrics say how the reload went either way.
    void Run(bool tell = true);

private:
    std::vector<std::string> args_;
    kx70::CollectorConfig running_;
    kx70::WebConfig runningWeb_;
    kx70::Collector& collector_;
    kx70::MetricsServer& metrics_;
};
