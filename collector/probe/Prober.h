#pragma once
// /probe's reads: one unit read now, at the request of a client, and its series as the answer
// (ProbeRoute puts it on the endpoint). The request is checked on the client's thread
// (ProbeGate); the read runs on the event loop of the thread the Prober lives on, through a
// curl driver of its own, with the same request, scanner, number rules and outcome judgement
// as a configured unit's read. A probe writes no log and tells the journal nothing: the logs
// stay for the configured units.
//
// Probes at once are bounded: past the bound a probe is answered 503 at once, and so is
// every probe still waiting when the Prober goes.
#include <QObject>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/config/AddressRanges.h"
#include "collector/engine/UnitDocumentRead.h"
#include "collector/model/CollectorSnapshot.h"
#include "collector/probe/ProbeRequest.h"
#include "platform/Seams.h"

namespace kx70 {

class CurlEventDriver;
class ProbeReplyOnce;

inline constexpr int kMaxProbesAtOnce = 64;

using ProbeReply = std::function<void(ProbeAnswer answer)>;

// Hands probes to a Prober from any thread, also after it is gone. Copies share one Prober.
class ProbeGate {
public:
    // reply comes exactly once: at once for a refused or bad request or past the bound, else
    // from the Prober's thread when the read has ended. A reply must not raise.
    void Probe(std::optional<std::string_view> target, std::optional<std::string_view> scrapeTimeoutSeconds,
               ProbeReply reply) const;

private:
    friend class Prober;
    friend class ProbeReplyOnce;
    struct Shared;
    explicit ProbeGate(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

class Prober {
public:
    Prober(std::vector<AddressRange> allowed, std::string decimalSeparator, const Clock& clock,
           int maxAtOnce = kMaxProbesAtOnce);
    ~Prober();
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    ProbeGate Gate() const { return ProbeGate(shared_); }

private:
    friend class ProbeGate;
    struct Running;

    void start(ProbeOrder order, std::shared_ptr<ProbeReplyOnce> reply);
    void ended(Running& probe, ReadJudgement judgement, std::chrono::duration<double> took);

    const Clock& clock_;
    std::string decimalSeparator_;
    std::unique_ptr<CurlEventDriver> driver_;
    QObject context_;  // where the gate's probes are delivered, on this thread
    std::list<Running> running_;
    std::shared_ptr<ProbeGate::Shared> shared_;
};

}  // namespace kx70
