#include "tools/SensorReadings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

namespace kx70::unit {
namespace {

// Each sensor swings around its mean on its own period, so the chart's traces do not move
// in step. Every value stays between -20 and 60, inside what the chart shows; a swing
// multiplied up to 20 times still stays within -160 and 190.
struct SensorProfile {
    const char* name;
    double mean;
    double swing;
    double periodSeconds;
};

constexpr SensorProfile kTemperatureSensors[] = {
    {"Room", 21.5, 1.5, 240},   {"Cellar", 12.0, 1.0, 300},   {"Outside", 8.0, 6.0, 180},
    {"Attic", 26.0, 4.0, 210},  {"Garage", 15.0, 2.5, 270},   {"Greenhouse", 30.0, 7.0, 200},
    {"Freezer", -18.0, 1.5, 150}, {"Loft", 24.0, 3.0, 330},   {"Shed", 10.0, 4.0, 230},
};
constexpr SensorProfile kHumiditySensor{"Humidity", 50.0, 8.0, 260};

constexpr double kNoise = 0.15;

// Noise in [-kNoise, kNoise] that depends only on the whole second and the sensor.
double Noise(double secondsSinceEpoch, int sensor) {
    auto x = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(secondsSinceEpoch))) * 16 +
             static_cast<std::uint64_t>(sensor);
    x += 0x9e3779b97f4a7c15ull;  // splitmix64
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    double unit = static_cast<double>(x >> 11) / static_cast<double>(1ull << 53);  // [0, 1)
    return (unit * 2.0 - 1.0) * kNoise;
}

double ValueAt(const SensorProfile& profile, double secondsSinceEpoch, int sensor, int swing, std::uint32_t unit) {
    // Reduce the time first: sin() of a large argument loses the fraction of a second.
    double phase = std::fmod(secondsSinceEpoch, profile.periodSeconds) / profile.periodSeconds;
    double shift = sensor * 0.37;  // sensors with near periods still start apart
    // Each unit its own place on the curve, and a mean up to 0.3 above: the chart's bounds
    // still hold.
    const double unitShift = static_cast<double>(unit % 1000) / 1000.0;
    const double unitOffset = static_cast<double>((unit / 1000) % 4) / 10.0;
    return profile.mean + unitOffset +
           profile.swing * swing * std::sin(2.0 * std::numbers::pi * (phase + shift + unitShift)) +
           Noise(secondsSinceEpoch, sensor);
}

}  // namespace

std::string OneDecimal(double value) {
    double rounded = std::round(value * 10.0) / 10.0 + 0.0;  // + 0.0 turns -0.0 into 0.0
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(text, end) : std::string("0.0");
}

std::uint32_t UnitSeed(const std::string& address, int port) {
    std::uint32_t hash = 2166136261u;  // FNV-1a of "address:port"
    for (const char c : address + ":" + std::to_string(port)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::vector<SensorReading> SensorReadingsAt(double secondsSinceEpoch, int count, bool percent, int swing,
                                            std::uint32_t unit) {
    std::vector<SensorReading> readings;
    count = std::clamp(count, 0, static_cast<int>(std::size(kTemperatureSensors)));
    for (int sensor = 0; sensor < count; ++sensor) {
        bool humidity = percent && sensor == count - 1;
        const SensorProfile& profile = humidity ? kHumiditySensor : kTemperatureSensors[sensor];
        std::string value = OneDecimal(ValueAt(profile, secondsSinceEpoch, sensor, swing, unit));
        readings.push_back({profile.name, humidity ? value + " %" : value});
    }
    return readings;
}

std::string TemperDocument(const std::vector<SensorReading>& readings) {
    std::string document =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<Temper_xml>\r\n"
        "<Sensors>\r\n";
    for (const auto& reading : readings) {
        document += "<Name>" + reading.name + "</Name>\r\n";
        document += "<Temper>" + reading.value + "</Temper>\r\n";
    }
    document +=
        "</Sensors>\r\n"
        "</Temper_xml>\r\n";
    return document;
}

}  // namespace kx70::unit
