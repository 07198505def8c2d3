#pragma once
// What a sensor's reading measures, and the reading in the base unit Prometheus names such a
// quantity by: degrees Celsius for a temperature, a ratio from 0 to 1 for a percentage.
#include "collector/model/CollectorSnapshot.h"

namespace kx70 {

// By the unit's suffix: "deg" is a temperature in the unit's scale; "%" is a relative
// humidity, the one quantity KX70 units report in percent; anything else is not known.
enum class SensorQuantity { Temperature, RelativeHumidity, Unknown };
SensorQuantity QuantityOf(const SensorValue& sensor);

// A Fahrenheit reading in degrees Celsius, worked out from the decimal the unit wrote (the
// reading's shortest decimal form) and rounded to thousandths of a degree: finer than one
// hundredth of a degree Fahrenheit, and free of binary noise such as -7.000000000000001.
double CelsiusFromFahrenheit(float fahrenheit);

// A percentage as a ratio: the decimal the unit wrote with its point moved two places to the
// left, so 45.3 gives the double nearest 0.453 and reads back as "0.453".
double RatioFromPercent(float percent);

}  // namespace kx70
