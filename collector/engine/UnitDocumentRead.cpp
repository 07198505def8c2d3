/*
 * Fetches a unit's document into a buffer and turns the result and the bytes into one judgement.
 * Start() notes the time and gives the request a callback to ended(), which judges and reports
 * with the time taken. A request that throws on starting is reported as Unreachable with zero
 * time.
 */
#include "collector/engine/UnitDocumentRead.h"

#include <exception>

#include "core/TemperScanner.h"

namespace kx70 {

UnitDocumentRead::UnitDocumentRead(CurlEventDriver& driver, const UnitConfig& unit, const Clock& clock,
                                   std::string decimalSeparator)
    : clock_(clock), decimalSeparator_(std::move(decimalSeparator)), request_(driver) {
    request_.URL = UnitDocumentUrl(unit);
    // The request keeps this pointer; body_ is declared before request_ and so is destroyed after
    // it.
    request_.RcvdStream = &body_;
}

void UnitDocumentRead::Start(Judged judged) {
    started_ = std::chrono::steady_clock::now();
    try {
        request_.Start([this, judged](const HttpResult& result) { ended(result, judged); });
    } catch (const std::exception& error) {
        ReadJudgement judgement;
        judgement.outcome = ReadOutcome::Unreachable;
        judgement.message = error.what();
        judged(std::move(judgement), std::chrono::duration<double>::zero());
    }
}

void UnitDocumentRead::ended(const HttpResult& result, const Judged& judged) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started_;
    ReadJudgement judgement;
    try {
        // Take() empties the buffer, so the next read starts without this one's bytes.
        judgement = JudgeRead(result, body_.Take(), MakeTimeStamp(clock_.Now()), decimalSeparator_);
    } catch (const std::exception& error) {  // out of memory while scanning
        judgement.outcome = ReadOutcome::BadDocument;
        judgement.message = error.what();
    }
    judged(std::move(judgement), took);
}

}  // namespace kx70
