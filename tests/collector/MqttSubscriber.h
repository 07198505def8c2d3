#pragma once
// A subscriber of the test's own, through libmosquitto on its own thread: it keeps every
// message it gets, with its retain flag, and waits on them with a bound. Retained() asks the
// broker what it keeps, and knows it has all of it: a message of its own sent after the
// subscription comes back only after every retained one.
#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx70::test {

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttSubscriber {
public:
    MqttSubscriber(int port, const std::vector<std::string>& filters) {
        static std::once_flag started;
        std::call_once(started, [] { mosquitto_lib_init(); });
        handle_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(handle_, [](mosquitto*, void* self, const mosquitto_message* message) {
            static_cast<MqttSubscriber*>(self)->take(message);
        });
        mosquitto_subscribe_callback_set(handle_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<MqttSubscriber*>(self)->acknowledged();
        });
        if (mosquitto_connect(handle_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(handle_) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("cannot connect to the broker on port " + std::to_string(port));
        for (const std::string& filter : filters) mosquitto_subscribe(handle_, nullptr, filter.c_str(), 1);
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return subscriptions_ == filters.size(); }))
            throw std::runtime_error("the broker did not take the subscriptions");
    }

    ~MqttSubscriber() {
        mosquitto_disconnect(handle_);
        mosquitto_loop_stop(handle_, false);
        mosquitto_destroy(handle_);
    }

    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    std::vector<ReceivedMessage> Messages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

    // True once holds(messages so far) is; false when the bound passed first.
    bool WaitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& holds, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return holds(messages_); });
    }

    // The payloads that came on topic, in order.
    std::vector<std::string> On(const std::string& topic) const {
        std::vector<std::string> payloads;
        for (const ReceivedMessage& message : Messages())
            if (message.topic == topic) payloads.push_back(message.payload);
        return payloads;
    }

    void Publish(const std::string& topic, const std::string& payload) {
        mosquitto_publish(handle_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }

private:
    void take(const mosquitto_message* message) {
        const std::lock_guard lock(mutex_);
        messages_.push_back({message->topic,
                             std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)),
                             message->retain});
        changed_.notify_all();
    }
    void acknowledged() {
        const std::lock_guard lock(mutex_);
        ++subscriptions_;
        changed_.notify_all();
    }

    mosquitto* handle_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedMessage> messages_;
    std::size_t subscriptions_ = 0;
};

// What the broker keeps under filter at this moment: topic → payload.
inline std::map<std::string, std::string> Retained(int port, const std::string& filter) {
    const std::string sentinel = "kx70-test/sentinel";
    MqttSubscriber subscriber(port, {filter, sentinel});
    subscriber.Publish(sentinel, "end");
    const auto cameBack = [&](const std::vector<ReceivedMessage>& messages) {
        for (const ReceivedMessage& message : messages)
            if (message.topic == sentinel) return true;
        return false;
    };
    if (!subscriber.WaitFor(cameBack, std::chrono::seconds(10)))
        throw std::runtime_error("the broker did not send the sentinel back");
    std::map<std::string, std::string> kept;
    for (const ReceivedMessage& message : subscriber.Messages())
        if (message.retained) kept[message.topic] = message.payload;
    return kept;
}

}  // namespace kx70::test
