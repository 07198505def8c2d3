#include "collector/probe/Prober.h"

#include <QDateTime>
#include <QMetaObject>
#include <atomic>
#include <mutex>

#include "collector/engine/ReadJudgement.h"
#include "collector/model/OwnHealth.h"
#include "collector/metrics/MetricsExposition.h"
#include "fetch/CurlEventDriver.h"

namespace kx70 {

struct ProbeGate::Shared {
    Shared(std::vector<AddressRange> ranges, int bound) : allowed(std::move(ranges)), maxAtOnce(bound) {}

    const std::vector<AddressRange> allowed;
    const int maxAtOnce;
    std::atomic<int> atOnce{0};
    std::mutex mutex;
    Prober* prober = nullptr;    // under the mutex; null once the Prober is going
    QObject* context = nullptr;  // the Prober's, where probes are delivered
};

namespace {

ProbeAnswer Unavailable(std::string text) { return TextAnswer(503, std::move(text)); }

}  // namespace

// A probe's reply, sent once and counted out of the probes at once as it goes. A probe
// dropped before its read ended (the Prober went first) is answered 503.
class ProbeReplyOnce {
public:
    ProbeReplyOnce(ProbeReply reply, std::shared_ptr<ProbeGate::Shared> shared)
        : reply_(std::move(reply)), shared_(std::move(shared)) {}
    ~ProbeReplyOnce() {
        if (reply_) OwnHealthBoard::Process().CountProbe(ProbeOutcome::Unavailable);
        Send(Unavailable("kx70d is stopping"));
    }
    ProbeReplyOnce(const ProbeReplyOnce&) = delete;
    ProbeReplyOnce& operator=(const ProbeReplyOnce&) = delete;

    void Send(ProbeAnswer answer) {
        if (!reply_) return;
        const ProbeReply reply = std::exchange(reply_, nullptr);
        --shared_->atOnce;
        reply(std::move(answer));
    }

private:
    ProbeReply reply_;
    std::shared_ptr<ProbeGate::Shared> shared_;
};

void ProbeGate::Probe(std::optional<std::string_view> target, std::optional<std::string_view> scrapeTimeoutSeconds,
                      ProbeReply reply) const {
    auto request = ReadProbeRequest(target, scrapeTimeoutSeconds, shared_->allowed);
    if (auto* refusal = std::get_if<ProbeAnswer>(&request)) {
        OwnHealthBoard::Process().CountProbe(ProbeOutcome::Refused);
        return reply(std::move(*refusal));
    }
    if (++shared_->atOnce > shared_->maxAtOnce) {
        --shared_->atOnce;
        OwnHealthBoard::Process().CountProbe(ProbeOutcome::Unavailable);
        return reply(Unavailable("too many probes at once (" + std::to_string(shared_->maxAtOnce) + "); try again"));
    }
    // Declared before the lock: a probe that finds no Prober is answered outside it.
    auto once = std::make_shared<ProbeReplyOnce>(std::move(reply), shared_);
    const std::lock_guard lock(shared_->mutex);
    if (shared_->prober == nullptr) return;
    QMetaObject::invokeMethod(
        shared_->context,
        [prober = shared_->prober, order = std::get<ProbeOrder>(std::move(request)), once]() mutable {
            prober->start(std::move(order), std::move(once));
        },
        Qt::QueuedConnection);
}

struct Prober::Running {
    Running(CurlEventDriver& driver, const UnitConfig& target, const Clock& clock, const std::string& decimalSeparator)
        : read(driver, target, clock, decimalSeparator) {}

    UnitDocumentRead read;
    UnitSnapshot unit;
    std::shared_ptr<ProbeReplyOnce> reply;
};

Prober::Prober(std::vector<AddressRange> allowed, std::string decimalSeparator, const Clock& clock, int maxAtOnce)
    : clock_(clock),
      decimalSeparator_(std::move(decimalSeparator)),
      driver_(std::make_unique<CurlEventDriver>()),
      shared_(std::make_shared<ProbeGate::Shared>(std::move(allowed), maxAtOnce)) {
    shared_->prober = this;
    shared_->context = &context_;
}

Prober::~Prober() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->prober = nullptr;
        shared_->context = nullptr;
    }
    for (Running& probe : running_) {
        probe.read.Abort();
        OwnHealthBoard::Process().CountProbe(ProbeOutcome::Unavailable);
        probe.reply->Send(Unavailable("kx70d is stopping"));
    }
    // Probes handed over but not yet started go with context_, each answered as it goes.
}

void Prober::start(ProbeOrder order, std::shared_ptr<ProbeReplyOnce> reply) {
    Running& probe = running_.emplace_back(*driver_, order.target, clock_, decimalSeparator_);
    const auto at = std::prev(running_.end());
    probe.unit.name = order.target.name;
    probe.unit.address = UnitAddressText(order.target);
    probe.reply = std::move(reply);
    HttpGetSettings& settings = probe.read.Settings();
    settings.RequestTimeout = order.timeLimit;
    // Whatever the target's name resolves to, or a redirection points at, is checked as the
    // connection is opened.
    settings.MayConnectTo = [&allowed = shared_->allowed](const sockaddr& address) { return InRanges(allowed, address); };
    probe.read.Start([this, at](ReadJudgement judgement, std::chrono::duration<double> took) {
        try {
            ended(*at, std::move(judgement), took);
        } catch (const std::exception& error) {  // out of memory
            at->reply->Send(TextAnswer(500, error.what()));
        }
        // Gone once the read's own call has returned.
        QMetaObject::invokeMethod(&context_, [this, at] { running_.erase(at); }, Qt::QueuedConnection);
    });
}

void Prober::ended(Running& probe, ReadJudgement judgement, std::chrono::duration<double> took) {
    RecordRead(probe.unit, std::move(judgement), took.count(), QDateTime::currentMSecsSinceEpoch());
    ProbeAnswer answer;
    answer.contentType = std::string(kExpositionContentType);
    answer.body = RenderProbeExposition(probe.unit, took.count());
    OwnHealthBoard::Process().CountProbe(probe.unit.up ? ProbeOutcome::Success : ProbeOutcome::Failure);
    probe.reply->Send(std::move(answer));
}

}  // namespace kx70
