#include "collector/engine/ReadJudgement.h"

#include <algorithm>
#include <limits>

#include "core/NumberConversion.h"
#include "core/TemperScanner.h"
#include "core/TextLines.h"
#include "fetch/HttpOutcome.h"
#include "platform/Errors.h"

namespace kx70 {

namespace {

// Takes every sensor of the scan, the window's seven and the rest, up to the bound.
class SensorCollection final : public SensorPanelSink {
public:
    explicit SensorCollection(std::vector<SensorValue>& sensors) : sensors_(sensors) {}

    void ClearNames() override {}
    void ShowSensor(int, const std::string&, const std::string&) override {}

    void TakeSensor(std::int64_t place, std::string_view name, const Extended& value,
                    std::string_view unitSuffix) override {
        if (sensors_.size() >= kMaxKeptSensors) return;
        SensorValue sensor;
        sensor.slot = static_cast<int>(place);
        sensor.name = std::string(name);
        sensor.value = Narrowed(value);
        sensor.suffix = std::string(unitSuffix.starts_with(' ') ? unitSuffix.substr(1) : unitSuffix);
        sensors_.push_back(std::move(sensor));
    }

private:
    // The window's narrowing; beyond its seven slots a value too large for a single is
    // kept as an infinity rather than refused, as the window does not refuse it either.
    static float Narrowed(const Extended& value) {
        try {
            return ExtendedToSingle(value);
        } catch (const EOverflow&) {
            return value.negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        }
    }

    std::vector<SensorValue>& sensors_;
};

ReadJudgement Failed(ReadOutcome outcome, std::string message) {
    ReadJudgement judgement;
    judgement.outcome = outcome;
    judgement.message = std::move(message);
    return judgement;
}

static_assert(kPanelCapacity % 1024 == 0, "the message names the bound in KiB");

bool IsTimeout(std::string_view reason) { return reason == kConnectTimeoutReason || reason == kRequestTimeoutReason; }

std::size_t DurationBucket(double seconds) {
    const auto bound = std::lower_bound(kReadDurationBounds.begin(), kReadDurationBounds.end(), seconds);
    return static_cast<std::size_t>(bound - kReadDurationBounds.begin());
}

}  // namespace

ReadJudgement JudgeRead(const HttpResult& result, std::string body, const std::string& timeStamp,
                        std::string_view decimalSeparator) {
    if (result.handlerError) return Failed(ReadOutcome::Unreachable, ExceptionText(result.handlerError));
    // Whatever the unit answered is its own error; unreachable and timeout are for a unit
    // that did not answer, or not in time.
    if (!result.answerFault.empty()) return Failed(ReadOutcome::HttpError, result.answerFault);
    if (!result.statusFromUnit) {
        if (IsTimeout(result.reasonPhrase)) return Failed(ReadOutcome::Timeout, result.reasonPhrase);
        if (result.statusCode == 0) return Failed(ReadOutcome::Unreachable, "the connection closed before any answer");
        return Failed(ReadOutcome::Unreachable, result.reasonPhrase);
    }
    // curl took the status line, but it holds no code of three digits followed by a blank.
    if (result.statusCode == 0) return Failed(ReadOutcome::HttpError, "the answer has no valid status line");
    if (result.statusCode < 200 || result.statusCode > 299) {
        std::string message = "HTTP " + std::to_string(result.statusCode);
        if (!result.reasonPhrase.empty()) message += " " + result.reasonPhrase;
        return Failed(ReadOutcome::HttpError, message);
    }
    if (body.size() > kPanelCapacity)
        return Failed(ReadOutcome::BadDocument, "document larger than " + std::to_string(kPanelCapacity / 1024) + " KiB");

    ReadJudgement judgement;
    try {
        const TextLines document = TextLines::Parse(std::move(body));
        ReadingSet readings;
        std::string unitSuffix;
        SensorCollection sensors(judgement.sensors);
        judgement.logLine = ScanTemperDoc(document, timeStamp, decimalSeparator, readings, unitSuffix, sensors);
    } catch (const Exception& error) {
        return Failed(ReadOutcome::BadDocument, error.Message());  // what() would end at a NUL of the document
    }
    if (judgement.sensors.empty()) return Failed(ReadOutcome::BadDocument, "the document holds no sensor");
    return judgement;
}

void RecordRead(UnitSnapshot& unit, ReadJudgement judgement, double seconds, std::int64_t nowUnixMs) {
    ++unit.reads[static_cast<std::size_t>(judgement.outcome)];
    ++unit.durationBuckets[DurationBucket(seconds)];
    unit.durationSumSeconds += seconds;
    unit.up = judgement.outcome == ReadOutcome::Ok;
    if (unit.up) {
        unit.sensors = std::move(judgement.sensors);
        unit.lastGoodReadUnixMs = nowUnixMs;
    } else {
        unit.lastError = std::move(judgement.message);
        unit.lastErrorUnixMs = nowUnixMs;
        unit.sensors.clear();
    }
}

}  // namespace kx70
