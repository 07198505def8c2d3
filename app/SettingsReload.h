#pragma once
// kx70d's reload on SIGHUP: the command line read again, with the configuration file it
// names, so its flags still win and its --unit units stay. Good settings go to the collector;
// settings with a problem change nothing. The web configuration file is read again too, and
// the endpoint takes its TLS and users. Renewed certificate files are taken without a signal. Either way the journal says what happened.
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
    // Serves the certificate and key anew when their files have changed and make a good pair;
    // a bad pair is told once and changes nothing. Called every few seconds.
    void RenewCertificateFromFiles();

private:
    std::vector<std::string> args_;
    kx70::CollectorConfig running_;
    kx70::WebConfig runningWeb_;
    kx70::Collector& collector_;
    kx70::MetricsServer& metrics_;
    std::string lastRenewalProblem_;  // told once, until the files change again
};
