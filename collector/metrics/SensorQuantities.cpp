/*
 * Turns a sensor's float reading into a double in a base unit, going through its decimal text so
 * that the float's binary error is not carried along.
 */
#include "collector/metrics/SensorQuantities.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

namespace kx70 {
namespace {

constexpr double kThousandths = 1000.0;

// The double nearest to the reading's shortest decimal form times 10^shift: "45.3" is
// written "4.53e+01", and the shift goes into its exponent, so no digit is touched.
double ShortestDecimal(float reading, int shift) {
    // Infinities and NaN have no exponent to shift, so they pass through unchanged.
    if (!std::isfinite(reading)) return reading;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, reading, std::chars_format::scientific);
    const std::string_view scientific(text, static_cast<std::size_t>(written.ptr - text));
    const std::size_t e = scientific.find('e');
    std::string_view exponentText = scientific.substr(e + 1);
    // from_chars does not accept a leading plus sign, which to_chars writes for exponents from 0
    // up.
    if (exponentText.starts_with('+')) exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    // With a shift of -2, "4.53e+01" becomes "4.53e-1", which reads as 0.453.
    const std::string shifted = std::string(scientific.substr(0, e)) + "e" + std::to_string(exponent + shift);
    double value = 0;
    std::from_chars(shifted.data(), shifted.data() + shifted.size(), value);
    return value;
}

}  // namespace

SensorQuantity QuantityOf(const SensorValue& sensor) {
    if (sensor.suffix == "deg") return SensorQuantity::Temperature;
    if (sensor.suffix == "%") return SensorQuantity::RelativeHumidity;
    return SensorQuantity::Unknown;
}

double CelsiusFromFahrenheit(float fahrenheit) {
    // For 70.1 this is 38.1 / 1.8 = 21.1666..., rounded below to 21.167.
    const double celsius = (ShortestDecimal(fahrenheit, 0) - 32.0) / 1.8;
    return std::round(celsius * kThousandths) / kThousandths;
}

double RatioFromPercent(float percent) { return ShortestDecimal(percent, -2); }

}  // namespace kx70
