#pragma once
// Command line of kx70-unit, the simulated sensor unit.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ListenAddress.h"

namespace kx70::unit {

inline constexpr int kMaxSensors = 9;

struct UnitOptions {
    std::string address = "127.0.0.70";
    int port = 80;        // KX70 always asks port 80
    int sensors = 4;
    bool percent = false;  // the last sensor reports relative humidity in percent
    int delayMs = 0;       // wait before each answer
    int status = 200;      // any other code answers a small page instead of the document
    int failEvery = 0;     // every Nth request answers 500; 0 never
    int swing = 1;         // how many times its usual swing each value moves around its mean
};

struct ParsedOptions {
    UnitOptions options;
    bool showHelp = false;
    std::string error;  // empty when the command line is valid
};

// args without the program name. Accepts "--name value" and "--name=value".
ParsedOptions ParseUnitOptions(const std::vector<std::string_view>& args);

std::string UnitUsage();

using kx70::HostAndPort;

}  // namespace kx70::unit
