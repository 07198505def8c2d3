/*
 * Wraps one libmosquitto handle for one connection: the constructor sets it up, Connect starts it,
 * and the owner's repeated Service calls then do the reading, writing and keep-alive. The
 * library's callbacks get the object back through their user pointer and pass broker events on to
 * Events. A setup failure is kept and reported by Connect, because a constructor has no result to
 * return it in.
 */
#include "collector/mqtt/MqttClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <mosquitto.h>
#include <mutex>

#include "platform/Errors.h"

namespace kx70 {

namespace {

void StartLibrary() {
    static std::once_flag started;
    // The library's global set-up must run before the first client is made and isn't meant to run
    // twice at once; call_once holds other threads back until it is done.
    std::call_once(started, [] { mosquitto_lib_init(); });
}

}  // namespace

MqttClient::MqttClient(const MqttSettings& settings, const Identity& identity, Events& events)
    : settings_(settings), identity_(identity), events_(events) {
    StartLibrary();
    // The true asks for a clean session, so the broker keeps no subscriptions or messages from an
    // earlier one. The last argument is what the callbacks receive as self.
    handle_ = mosquitto_new(identity_.clientId.c_str(), true, this);
    if (handle_ == nullptr) {
        setupProblem_ = "cannot make an MQTT client: " + SystemErrorText(errno);
        return;
    }
    mosquitto_connect_callback_set(handle_, onConnect);
    mosquitto_publish_callback_set(handle_, onPublish);
    mosquitto_message_callback_set(handle_, onMessage);
    mosquitto_log_callback_set(handle_, onLog);
    // From here on code keeps the first failure: each later step runs only while it is still
    // MOSQ_ERR_SUCCESS, and the check at the end reports it.
    int code = mosquitto_int_option(handle_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Never more unacknowledged than its owner allows: the library queues none of its own.
    if (code == MOSQ_ERR_SUCCESS) code = mosquitto_int_option(handle_, MOSQ_OPT_SEND_MAXIMUM, identity_.maxUnacknowledged);
    // The will travels in the connection request, so it has to be set before Connect. It goes out
    // with QoS 1 and retained, so that later subscribers see it too.
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_will_set(handle_, identity_.willTopic.c_str(), static_cast<int>(identity_.willPayload.size()),
                                  identity_.willPayload.data(), 1, true);
    if (code == MOSQ_ERR_SUCCESS && !settings_.username.empty())
        code = mosquitto_username_pw_set(handle_, settings_.username.c_str(),
                                         settings_.password.empty() ? nullptr : settings_.password.c_str());
    // The broker's certificate is always checked, its name too: against CAFile when given,
    // else against the system's CA store.
    if (code == MOSQ_ERR_SUCCESS && settings_.tls)
        code = settings_.caFile.empty()
                   ? mosquitto_int_option(handle_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                   : mosquitto_tls_set(handle_, settings_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (code != MOSQ_ERR_SUCCESS) setupProblem_ = "cannot set the MQTT client up: " + problem(code);
}

MqttClient::~MqttClient() {
    // This runs before the members are destroyed, so the library lets go of its socket while
    // relay_ still exists.
    if (handle_ != nullptr) mosquitto_destroy(handle_);
}

std::string MqttClient::Connect() {
    if (!setupProblem_.empty()) return setupProblem_;
    if (!settings_.tls) {
        // The relay listens first, since only then is there a port for the client to connect to.
        relay_ = std::make_unique<MqttRelay>(settings_.host, settings_.port);
        if (std::string problem = relay_->Listen(); !problem.empty()) return problem;
        const int code = mosquitto_connect_async(handle_, "127.0.0.1", relay_->Port(), identity_.keepAliveSeconds);
        if (code != MOSQ_ERR_SUCCESS) return problem(code);
        sockaddr_in own{};
        socklen_t length = sizeof own;
        // The system picks the client's local port while connecting, so it can be asked for only
        // now; the relay gets it, turned from network to host byte order, to know its peer by.
        if (::getsockname(Socket(), reinterpret_cast<sockaddr*>(&own), &length) != 0)
            return "cannot tell the relay's peer: " + SystemErrorText(errno);
        relay_->Start(ntohs(own.sin_port));
        return {};
    }
    const int code = mosquitto_connect_async(handle_, settings_.host.c_str(), settings_.port, identity_.keepAliveSeconds);
    if (code == MOSQ_ERR_EAI) return "cannot look up " + settings_.host;
    return code == MOSQ_ERR_SUCCESS ? std::string() : problem(code);
}

int MqttClient::Socket() const { return handle_ != nullptr ? mosquitto_socket(handle_) : -1; }

bool MqttClient::WantsToWrite() const { return handle_ != nullptr && mosquitto_want_write(handle_); }

std::string MqttClient::Service(bool readable, bool writable) {
    // This also covers a client that was never made, since Socket() gives -1 for a null handle.
    if (Socket() < 0) return "no connection";
    int code = MOSQ_ERR_SUCCESS;
    if (readable) code = mosquitto_loop_read(handle_, 1);
    // Reading may have closed the connection without an error code, so the socket is checked again
    // before each further step.
    if (code == MOSQ_ERR_SUCCESS && writable && Socket() >= 0) code = mosquitto_loop_write(handle_, 1);
    // Sends a keep-alive when due, and ends a connection whose broker has gone silent.
    if (code == MOSQ_ERR_SUCCESS && Socket() >= 0) code = mosquitto_loop_misc(handle_);
    if (code == MOSQ_ERR_SUCCESS && Socket() >= 0) return {};
    // The relay's reason goes first: through it, the library sees only its loopback connection
    // end, not what happened on the broker's side.
    if (relay_)
        if (std::string relayed = relay_->Problem(); !relayed.empty()) return relayed;
    return code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN ? "the connection ended" : problem(code);
}

int MqttClient::Publish(const std::string& topic, std::string_view payload) {
    int id = -1;
    // The 1 and true are QoS 1 and retained. Success means the library took the message; the
    // broker has it only once Acknowledged names the same id.
    const int code = mosquitto_publish(handle_, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true);
    return code == MOSQ_ERR_SUCCESS ? id : -1;
}

bool MqttClient::Subscribe(const std::string& filter) {
    return mosquitto_subscribe(handle_, nullptr, filter.c_str(), 1) == MOSQ_ERR_SUCCESS;
}

void MqttClient::Disconnect() { mosquitto_disconnect(handle_); }

void MqttClient::onConnect(mosquitto*, void* self, int code) {
    static_cast<MqttClient*>(self)->events_.Answered(code, mosquitto_connack_string(code));
}

void MqttClient::onPublish(mosquitto*, void* self, int id) { static_cast<MqttClient*>(self)->events_.Acknowledged(id); }

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    // An empty message can come with a null payload, which becomes an empty view. The view points
    // into the library's memory and is valid only during the callback, so a receiver that needs
    // the bytes later must copy them.
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   message->payload != nullptr ? static_cast<std::size_t>(message->payloadlen) : 0);
    static_cast<MqttClient*>(self)->events_.Received(message->topic, payload, message->retain);
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level == MOSQ_LOG_ERR) static_cast<MqttClient*>(self)->lastLibraryError_ = text;
}

std::string MqttClient::problem(int code) const {
    // The library says "errno" also where the broker only closed the connection and errno is 0.
    const int error = errno;
    std::string text = code != MOSQ_ERR_ERRNO ? mosquitto_strerror(code)
                       : error != 0           ? SystemErrorText(error)
                                              : "the broker ended the connection";
    if (!lastLibraryError_.empty()) text += " (" + lastLibraryError_ + ")";
    return text;
}

}  // namespace kx70
