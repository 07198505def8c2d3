#include "collector/mqtt/MqttPublisher.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "collector/journal/Journal.h"
#include "collector/model/OwnHealth.h"
#include "platform/Errors.h"
#include "collector/mqtt/MqttClient.h"
#include "collector/mqtt/MqttOutbox.h"
#include "collector/mqtt/ReconnectBackoff.h"

namespace kx70 {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kMaxUnacknowledged = 1000;
constexpr int kKeepAliveSeconds = 30;
// The longest the loop sleeps with a connection: keep-alives are checked that often.
constexpr std::chrono::milliseconds kLongestPoll(1000);
constexpr std::chrono::seconds kFarewellTime(2);
// A trouble that goes on is told again after this long.
constexpr std::chrono::minutes kRepeatTroubleAfter(10);

// Tells the journal of the connection once per change, not once per attempt: a broker that
// stays away, keeps refusing or keeps ending each connection soon after accepting it gives one
// line, again after ten minutes, and one when it is back.
class ConnectionJournal {
public:
    explicit ConnectionJournal(std::string broker) : broker_(std::move(broker)) {}

    void Connected(const std::string& clientId) {
        if (!everConnected_)
            WriteJournal(JournalLevel::Info, "MQTT: connected to " + broker_ + " as " + clientId);
        else if (troubleTold_)
            WriteJournal(JournalLevel::Info, "MQTT: connected to " + broker_ + " again");
        everConnected_ = true;
        troubleTold_ = false;
    }

    // The connection did work for a while: its end is news, whatever ended the one before.
    void Held() { lastTold_.clear(); }

    void Trouble(JournalLevel level, const std::string& text) {
        const auto now = SteadyClock::now();
        if (text == lastTold_ && now - toldAt_ < kRepeatTroubleAfter) return;
        WriteJournal(level, text);
        lastTold_ = text;
        toldAt_ = now;
        troubleTold_ = true;
    }

    const std::string& Broker() const { return broker_; }

private:
    std::string broker_;
    bool everConnected_ = false;
    bool troubleTold_ = false;
    std::string lastTold_;
    SteadyClock::time_point toldAt_{};
};

std::int64_t UnixMsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string RefusalHint(int code) {
    if (code == 4 || code == 5) return "check Username and PasswordFile";
    if (code == 2) return "check ClientId";
    return "check the [MQTT] settings";
}

}  // namespace

// One connection to the broker, from the attempt to its end.
class MqttPublisher::Session : public MqttClient::Events {
public:
    Session(const MqttSettings& settings, const MqttClient::Identity& identity, MqttOutbox& outbox)
        : client(settings, identity, *this), outbox_(outbox) {}

    void Answered(int code, const std::string& words) override {
        if (code == 0) {
            accepted = true;
            acceptedAt = SteadyClock::now();
        } else {
            refusal = {code, words};
        }
    }
    void Acknowledged(int) override {
        unacknowledged = std::max(0, unacknowledged - 1);
        acknowledgedAny = true;
        OwnHealthBoard::Process().ChangeMqtt([](MqttHealth& health) { ++health.messagesSent; });
    }
    // Live messages on the subscription are kx70d's own configs coming back; only the
    // retained ones tell what the broker held before.
    void Received(std::string_view topic, std::string_view payload, bool retained) override {
        if (retained) outbox_.FoundRetainedConfig(topic, payload);
    }

    // Publishes what is due, as far as the broker keeps up.
    void SendDue() {
        while (unacknowledged < kMaxUnacknowledged) {
            std::optional<MqttMessage> message = outbox_.Next();
            if (!message) return;
            // A message the connection cannot take is lost with the connection: the next
            // session sends everything again.
            if (client.Publish(message->topic, message->payload) < 0) {
                OwnHealthBoard::Process().ChangeMqtt([](MqttHealth& health) { ++health.messagesFailed; });
                return;
            }
            ++unacknowledged;
        }
    }

    MqttClient client;
    bool accepted = false;
    SteadyClock::time_point acceptedAt{};
    std::optional<std::pair<int, std::string>> refusal;
    int unacknowledged = 0;
    bool acknowledgedAny = false;  // the broker has taken a message: it works, not only accepts

private:
    MqttOutbox& outbox_;
};

// The thread's work: follow the snapshots, keep a session with the broker, send what is due.
class MqttPublisher::Worker {
public:
    Worker(const MqttSettings& settings, Shard shard, const DeviceFacts& facts, SnapshotSource source, int wake)
        : settings_(settings), source_(std::move(source)), wake_(wake), outbox_(settings, facts, shard),
          identity_{settings.clientId, outbox_.Topics().CollectorAvailability(), std::string(kOffline), kKeepAliveSeconds,
                    // room for the last words beside a full window
                    kMaxUnacknowledged + 1},
          journal_(MqttBrokerText(settings)) {
        OwnHealthBoard::Process().ChangeMqtt([&](MqttHealth& health) {
            health.broker = journal_.Broker();
            health.clientId = settings_.clientId;
        });
    }

    void Run(const std::atomic<bool>& stopping) {
        bool snapshotDue = true;
        while (!stopping) {
            if (snapshotDue) takeSnapshot();
            connectWhenDue();
            if (session_ && session_->accepted) session_->SendDue();
            const Readiness ready = waitForWork();
            snapshotDue = ready.woken;
            if (session_) service(ready);
        }
        if (session_ && session_->accepted) sayGoodbye();
    }

private:
    struct Readiness {
        bool woken = false;  // by the collector: a new snapshot
        bool readable = false;
        bool writable = false;
    };

    // Taken when the collector says there is a new one, and let go at once: a snapshot no
    // reader holds is filled again in place rather than copied whole.
    void takeSnapshot() {
        if (const std::shared_ptr<const CollectorSnapshot> latest = source_()) outbox_.Take(*latest);
    }

    void connectWhenDue() {
        if (session_ || SteadyClock::now() < nextAttempt_) return;
        session_ = std::make_unique<Session>(settings_, identity_, outbox_);
        if (const std::string problem = session_->client.Connect(); !problem.empty())
            endSession(JournalLevel::Warning, cannotConnect(problem));
    }

    // Sleeps until the collector or the broker has something, or a keep-alive or the next
    // attempt is due.
    Readiness waitForWork() {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
        auto wait = kLongestPoll;
        if (session_) {
            fds[1].fd = session_->client.Socket();
            fds[1].events = static_cast<short>(POLLIN | (session_->client.WantsToWrite() ? POLLOUT : 0));
        } else {
            wait = std::max(std::chrono::milliseconds(0),
                            std::chrono::ceil<std::chrono::milliseconds>(nextAttempt_ - SteadyClock::now()));
        }
        if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return {};
        const bool woken = (fds[0].revents & POLLIN) != 0;
        if (woken) {
            std::uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_, &wakes, sizeof wakes);
        }
        return {woken, (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0, (fds[1].revents & POLLOUT) != 0};
    }

    void service(Readiness ready) {
        const bool wasAccepted = session_->accepted;
        const std::string problem = session_->client.Service(ready.readable, ready.writable);
        if (session_->refusal) {
            const auto& [code, words] = *session_->refusal;
            endSession(JournalLevel::Error, "MQTT: " + journal_.Broker() + " refused the connection (" + words +
                                                "): " + RefusalHint(code) + retrying());
        } else if (!problem.empty() && session_->accepted) {
            // A connection the broker ends soon after accepting it, or one in which it never
            // took a message, is a failed attempt: the waits grow as after a refusal.
            const auto heldFor = SteadyClock::now() - session_->acceptedAt;
            if (session_->acknowledgedAny && heldFor >= ReconnectBackoff::kLongest) {
                backoff_.Held(heldFor);
                journal_.Held();
            }
            endSession(JournalLevel::Warning,
                       "MQTT: lost the connection to " + journal_.Broker() + ": " + problem + "; connecting again");
        } else if (!problem.empty()) {
            endSession(JournalLevel::Warning, cannotConnect(problem));
        } else if (!wasAccepted && session_->accepted) {
            journal_.Connected(settings_.clientId);
            OwnHealthBoard::Process().ChangeMqtt([](MqttHealth& health) { health.connected = true; });
            outbox_.Reconnected();
            if (outbox_.Topics().Discovery()) {
                session_->client.Subscribe(outbox_.Topics().SensorConfigFilter());
                session_->client.Subscribe(outbox_.Topics().ConnectionConfigFilter());
            }
        }
    }

    void endSession(JournalLevel level, const std::string& why) {
        journal_.Trouble(level, why);
        OwnHealthBoard::Process().ChangeMqtt([&](MqttHealth& health) {
            health.connected = false;
            health.messagesFailed += static_cast<std::uint64_t>(session_->unacknowledged);
            health.lastConnectFailureUnixMs = UnixMsNow();
            health.lastProblem = why.substr(why.find(": ") + 2);
        });
        session_.reset();
        nextAttempt_ = SteadyClock::now() + backoff_.Failed();
    }

    // Last words: offline, then a clean goodbye, after which the broker drops the will.
    void sayGoodbye() {
        MqttClient& client = session_->client;
        client.Publish(outbox_.Topics().CollectorAvailability(), kOffline);
        client.Disconnect();
        const auto deadline = SteadyClock::now() + kFarewellTime;
        while (client.Socket() >= 0 && SteadyClock::now() < deadline) {
            pollfd fd{client.Socket(), static_cast<short>(POLLIN | POLLOUT), 0};
            if (::poll(&fd, 1, 100) < 0 && errno != EINTR) return;
            if (!client.Service((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0, (fd.revents & POLLOUT) != 0).empty()) return;
        }
    }

    std::string cannotConnect(const std::string& problem) const {
        return "MQTT: cannot connect to " + journal_.Broker() + ": " + problem + retrying();
    }
    static std::string retrying() {
        return "; trying again, at most " + std::to_string(ReconnectBackoff::kLongest.count()) + " s apart";
    }

    const MqttSettings& settings_;
    SnapshotSource source_;
    int wake_;
    MqttOutbox outbox_;
    MqttClient::Identity identity_;
    ConnectionJournal journal_;
    ReconnectBackoff backoff_;
    SteadyClock::time_point nextAttempt_ = SteadyClock::now();
    std::unique_ptr<Session> session_;
};

MqttPublisher::MqttPublisher(const MqttSettings& settings, Shard shard, DeviceFacts facts, SnapshotSource source)
    : settings_(settings), shard_(shard), facts_(std::move(facts)), source_(std::move(source)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake_ < 0) throw std::runtime_error("MQTT: cannot make an eventfd: " + SystemErrorText(errno));
    settings_.clientId = ShardClientId(settings_.clientId.empty() ? DefaultClientId() : settings_.clientId, shard_);
    facts_.clientId = settings_.clientId;
}

MqttPublisher::~MqttPublisher() {
    Stop();
    ::close(wake_);
}

void MqttPublisher::Start() {
    thread_ = std::thread([this] {
        // A write to a connection the broker closed must fail with EPIPE, not end kx70d.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        Worker(settings_, shard_, facts_, source_, wake_).Run(stopping_);
    });
}

void MqttPublisher::SnapshotChanged() {
    const std::uint64_t one = 1;
    // Full only after 2^64 wakes unread: then it is awake anyway.
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void MqttPublisher::Stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    SnapshotChanged();
    thread_.join();
}

std::string MqttPublisher::HostName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

std::string MqttPublisher::DefaultClientId() {
    std::string id = "kx70d-";
    for (const char c : HostName()) {
        if (id.size() == 64) break;
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        id += safe ? c : '-';
    }
    return id;
}

std::string MqttPublisher::ShardClientId(const std::string& clientId, Shard shard) {
    return shard.count > 1 ? clientId + "-shard-" + std::to_string(shard.index) : clientId;
}

}  // namespace kx70
