#pragma once
// kx70d's command line. Options take their value as "--name value" or "--name=value":
//   --config FILE                the configuration file (see ConfigFile.h)
//   --unit NAME=ADDRESS[:PORT]   a unit to read; repeatable, added after the file's units
//   --listen ADDRESS:PORT        where the metrics are served; also --web.listen-address,
//                                the exporter toolkit's spelling
//   --log-folder DIR             daily logs go to DIR/NAME/; "" for none
//   --interval SECONDS           read interval of units without their own
//   --spread yes|no              first reads spread over the interval, or all at start
//   --web.config.file FILE       TLS and basic auth for the endpoint (the exporter toolkit's
//                                spelling, so operators' habits carry over); "" for none
//   --shard K/N                  read only the units of shard K of N (see Shard.h)
//   --check-config               check everything, report, and exit
//   --help, --version
// A flag wins over the file's setting. QtCore's QCommandLineParser reads them.
#include <string>
#include <vector>

#include "collector/config/CollectorConfig.h"

namespace kx70 {

struct CollectorInvocation {
    enum class Action { Run, CheckConfig, Help, Version };
    Action action = Action::Run;
    CollectorConfig config;
    // Every problem of the settings; when there is one, nothing may start.
    std::vector<std::string> errors;
};

// args without the program's name.
CollectorInvocation ParseCollectorCommandLine(const std::vector<std::string>& args);

std::string CollectorUsage();

}  // namespace kx70
