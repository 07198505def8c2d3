#pragma once
// What the simulated unit measures: values that drift smoothly over minutes with a little
// noise, and the temper.xml document that carries them.
#include <cstdint>
#include <string>
#include <vector>

namespace kx70::unit {

struct SensorReading {
    std::string name;
    std::string value;  // as the unit writes it: '21.5', or '45.3 %' for a percent sensor
};

// The readings at a moment, a pure function of the time and the unit: the same second gives
// the same values. count is 1 to 9; with percent the last sensor reports humidity in percent;
// swing multiplies how far each value moves around its mean; unit (see UnitSeed) shifts each
// curve's phase and mean, so that two units do not draw the same lines.
std::vector<SensorReading> SensorReadingsAt(double secondsSinceEpoch, int count, bool percent, int swing = 1,
                                            std::uint32_t unit = 0);

// A unit's own number, from the address and port it serves on.
std::uint32_t UnitSeed(const std::string& address, int port);

// Two lines of preamble, "<Sensors>", one name line and one value line per sensor, then the
// closing lines; lines end with CR LF as on the real unit.
std::string TemperDocument(const std::vector<SensorReading>& readings);

// One decimal, "." as separator whatever the locale, never "-0.0".
std::string OneDecimal(double value);

}  // namespace kx70::unit
