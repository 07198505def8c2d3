#pragma once
// One session's MQTT client: libmosquitto without threads of its own, driven by its owner's
// poll loop (Socket, WantsToWrite, Service), so that everything it does happens on the
// owner's thread. Each session gets a client of its own: nothing a lost session left queued
// is sent again on the next. Over plain mqtt:// it speaks to the broker through an MqttRelay,
// which bounds what the broker can make it hold.
#include <memory>
#include <string>
#include <string_view>

#include "collector/mqtt/MqttRelay.h"
#include "collector/mqtt/MqttSettings.h"

struct mosquitto;
struct mosquitto_message;

namespace kx70 {

class MqttClient {
public:
    // What the broker says, told from within Service.
    class Events {
    public:
        virtual ~Events() = default;
        // The broker's answer to the connection: 0 accepted, else refused, with its words.
        virtual void Answered(int code, const std::string& words) = 0;
        // The broker has taken message `id`.
        virtual void Acknowledged(int id) = 0;
        virtual void Received(std::string_view topic, std::string_view payload, bool retained) = 0;
    };

    struct Identity {
        std::string clientId;
        std::string willTopic;    // gets willPayload, retained, when the broker loses kx70d
        std::string willPayload;
        int keepAliveSeconds = 30;
        int maxUnacknowledged = 1000;
    };

    MqttClient(const MqttSettings& settings, const Identity& identity, Events& events);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Looks the broker up and starts connecting, without waiting for the connection.
    // "" when under way, else why not.
    [[nodiscard]] std::string Connect();

    // The connection's socket, -1 when there is none (any more).
    int Socket() const;
    bool WantsToWrite() const;
    // Reads and writes what the socket is ready for and keeps the connection alive. "" while
    // the connection holds, else why it ended; Socket() is -1 from then on.
    [[nodiscard]] std::string Service(bool readable, bool writable);

    // Sends a retained QoS 1 message; its id, which Acknowledged names, or -1 when the
    // connection cannot take it.
    int Publish(const std::string& topic, std::string_view payload);
    bool Subscribe(const std::string& filter);
    // Sends the last words and leaves: Service then writes them out and ends the connection.
    void Disconnect();

private:
    static void onConnect(mosquitto*, void* self, int code);
    static void onPublish(mosquitto*, void* self, int id);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    std::string problem(int code) const;

    const MqttSettings& settings_;
    Identity identity_;
    Events& events_;
    mosquitto* handle_ = nullptr;
    std::unique_ptr<MqttRelay> relay_;  // plain mqtt:// only
    std::string setupProblem_;
    std::string lastLibraryError_;  // the library's last error line, such as a TLS failure
};

}  // namespace kx70
