#pragma once
// The [MQTT] section of kx70d's configuration file: where the MQTT output publishes and how
// it proves who it is.
//
//   [MQTT]
//   Broker=mqtts://broker.lan          ; mqtt:// port 1883, mqtts:// (TLS) port 8883 by default
//   Username=kx70d
//   PasswordFile=mqtt-password         ; the password on its first line; never the password here
//   CAFile=/etc/kx70/broker-ca.pem     ; mqtts:// only; default: the system's CA store
//   TopicPrefix=kx70
//   Discovery=homeassistant            ; empty: no discovery configs
//   ClientId=kx70d-HOSTNAME
//   ConfigurationUrl=https://kx70.lan/ ; the status page, as devices link to it
//
// Parsing and checking only: the engine carries the settings and never uses them.
#include <cstddef>
#include <string>
#include <string_view>

namespace kx70 {

inline constexpr int kDefaultMqttPort = 1883;
inline constexpr int kDefaultMqttsPort = 8883;
// MQTT carries a password of at most 65,535 bytes.
inline constexpr std::size_t kMaxMqttPasswordBytes = 65535;

struct MqttSettings {
    bool tls = false;          // mqtts://
    std::string host;          // an IPv6 address without its brackets
    int port = kDefaultMqttPort;
    std::string username;      // empty: none
    std::string passwordFile;  // the file read, as found
    std::string password;      // never written anywhere
    std::string caFile;        // empty: the system's CA store
    std::string topicPrefix = "kx70";
    std::string discoveryPrefix = "homeassistant";  // empty: no discovery configs
    std::string clientId;          // empty: "kx70d-" + the host name
    std::string configurationUrl;  // empty: from the metrics address, when it is reachable
    std::string where;             // "FILE:LINE" of the section, for messages

    bool operator==(const MqttSettings&) const = default;
};

// "mqtts://broker.lan:8883", for messages.
std::string MqttBrokerText(const MqttSettings& settings);

// Takes one key of the section. configPath locates a relative PasswordFile (see
// ReadPasswordFile). Returns the problem, "" when the key is good.
[[nodiscard]] std::string TakeMqttKey(std::string_view key, std::string_view value,
                                      const std::string& configPath, MqttSettings& settings);

// What the section as a whole must hold once all its keys are read; "" when it does.
[[nodiscard]] std::string CheckMqttSection(const MqttSettings& settings);

// The password: the first line of the file, its line end not counted. The file must be a
// regular file that others may not read or write and its group may not change, as ssh asks of
// private keys. A relative name is looked up in $CREDENTIALS_DIRECTORY when systemd gives one
// (LoadCredential=), else beside the configuration file. Returns the problem, "" when good.
[[nodiscard]] std::string ReadPasswordFile(std::string_view name, const std::string& configPath,
                                           MqttSettings& settings);

}  // namespace kx70
