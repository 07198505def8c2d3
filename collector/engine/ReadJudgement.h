#pragma once
// What one finished GET of a unit's document amounts to: an outcome with its message, and
// for a good read the sensors and the log line, scanned by the window's rules.
#include <string>
#include <string_view>
#include <vector>

#include "collector/model/CollectorSnapshot.h"
#include "fetch/HttpRequest.h"

namespace kx70 {

// kx70d keeps at most this many sensors of one document; the log line has them all.
inline constexpr std::size_t kMaxKeptSensors = 100;

struct ReadJudgement {
    ReadOutcome outcome = ReadOutcome::Ok;
    std::string message;                // why the read failed; empty for a good one
    std::vector<SensorValue> sensors;   // of a good read
    std::string logLine;                // of a good read, without its line end
};

// body is what arrived, up to the client's cap. timeStamp (14 digits) begins the log line.
ReadJudgement JudgeRead(const HttpResult& result, std::string body, const std::string& timeStamp,
                        std::string_view decimalSeparator);

// Counts a finished read in the unit's state: its outcome and duration, up or down, and the
// sensors of a good read (read at nowUnixMs) or the message of a failed one.
void RecordRead(UnitSnapshot& unit, ReadJudgement judgement, double seconds, std::int64_t nowUnixMs);

}  // namespace kx70
