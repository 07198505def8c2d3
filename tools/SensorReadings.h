#pragma once
// What the simulated unit measures: values that drift smoothly over minutes with a little
// noise, and the temper.xml document that carries them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx70::unit {

struct SensorReading {
    std::string name;
    std::string value;  // as the unit writes it: '21.5', or '45.3 %' for a percent sensor
};

// What sets one unit's curves apart from another's: the FNV-1a hash of "address:port" as
// the unit listens, so two units of a demo draw two different charts and a unit restarted
// on its address draws the same one again.
std::uint64_t CurveSeed(std::string_view address, int port);

// The readings at a moment, a pure function of the time and the seed: the same second gives
// the same values. count is 1 to 9; with percent the last sensor reports humidity in
// percent; swing multiplies how far each value moves around its mean; the seed shifts each
// sensor's phase, stretches its period by up to a quarter and picks its noise.
std::vector<SensorReading> SensorReadingsAt(double secondsSinceEpoch, int count, bool percent, int swing,
                                            std::uint64_t seed);

// Two lines of preamble, "<Sensors>", one name line and one value line per sensor, then the
// closing lines; lines end with CR LF as on the real unit.
std::string TemperDocument(const std::vector<SensorReading>& readings);

// One decimal, "." as separator whatever the locale, never "-0.0".
std::string OneDecimal(double value);

}  // namespace kx70::unit
