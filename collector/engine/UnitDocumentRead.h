#pragma once
// One read of a unit's document, as every read of a unit goes, on its schedule or asked for
// by a probe: the window's request (its bytes, bounds and outcome table), then the window's
// scanner and number rules on what arrived.
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "collector/config/CollectorConfig.h"
#include "collector/engine/ReadJudgement.h"
#include "fetch/HttpRequest.h"
#include "platform/Seams.h"

namespace kx70 {

class CurlEventDriver;

class UnitDocumentRead {
public:
    using Judged = std::function<void(ReadJudgement judgement, std::chrono::duration<double> took)>;

    UnitDocumentRead(CurlEventDriver& driver, const UnitConfig& unit, const Clock& clock, std::string decimalSeparator);
    UnitDocumentRead(const UnitDocumentRead&) = delete;
    UnitDocumentRead& operator=(const UnitDocumentRead&) = delete;

    // The request's settings, such as its bounds, for a caller to change before Start().
    HttpGetSettings& Settings() { return request_; }

    // Starts a read; judged comes once, from the event loop, or before Start() returns when
    // the request cannot even start. One read at a time: not while Busy().
    void Start(Judged judged);
    // Drops a waiting read without its judgement.
    void Abort() { request_.Abort(); }
    bool Busy() const { return request_.Busy(); }

private:
    class Body : public ReceiveStream {
    public:
        void Write(std::string_view bytes) override { bytes_.append(bytes); }
        void Restart() override { bytes_.clear(); }
        std::string Take() { return std::exchange(bytes_, {}); }

    private:
        std::string bytes_;
    };

    void ended(const HttpResult& result, const Judged& judged);

    const Clock& clock_;
    std::string decimalSeparator_;
    Body body_;
    HttpRequest request_;
    std::chrono::steady_clock::time_point started_{};
};

}  // namespace kx70
