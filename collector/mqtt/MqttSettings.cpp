/*
 * Turns the keys of the [MQTT] section into MqttSettings, one at a time, and reports each problem
 * as text for the user. TakeMqttKey picks the parser for a key; a parser checks the whole value
 * before it writes to the settings, so a refused value leaves them as they were. Keys may come in
 * any order, so rules that join two keys wait for CheckMqttSection, which is to be called after
 * the last one. The password file is read, and the CA file opened as a test, while their keys are
 * taken.
 */
#include "collector/mqtt/MqttSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "collector/config/CollectorConfig.h"
#include "core/Utf8Text.h"
#include "platform/Errors.h"
#include "platform/SmallFile.h"
#include "platform/UniqueFd.h"

namespace kx70 {

namespace {

// These limits count bytes, not characters: a prefix of 65 two-byte letters has 130 bytes and is
// refused.
constexpr std::size_t kMaxPrefixBytes = 128;
constexpr std::size_t kMaxUsernameBytes = 256;
constexpr std::size_t kMaxClientIdBytes = 64;
constexpr std::size_t kMaxUrlBytes = 2048;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Without the cast, the bytes of a UTF-8 letter would be negative where char is signed, and so
// count as below 0x20.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool HasControl(std::string_view text) {
    for (const char c : text)
        if (IsControl(c)) return true;
    return false;
}

// Steps from sequence to sequence; a length of 0 marks bytes that form no valid one. Empty text
// passes, so callers that need content check for it themselves.
bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The size is checked first, as substr would quietly return less than start's length from a
// shorter text.
bool StartsWithIgnoringCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && SameNameIgnoringCase(text.substr(0, start.size()), start);
}

// Takes the address apart from left to right: scheme, an optional final '/', then host and port.
// tls, host and port are set together at the end.
std::string ParseBroker(std::string_view text, MqttSettings& settings) {
    const std::string refused = "broker " + Quoted(text) + " is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) return refused;
    const std::string_view scheme = text.substr(0, separator);
    const bool tls = SameNameIgnoringCase(scheme, "mqtts");
    if (!tls && !SameNameIgnoringCase(scheme, "mqtt")) return refused;
    std::string_view rest = text.substr(separator + 3);
    // Checked before the host is parsed, so that USER@HOST gets an answer that says where the user
    // and password belong.
    if (rest.find('@') != std::string_view::npos)
        return "broker " + Quoted(text) + ": the user goes in Username and the password in PasswordFile, not in the address";
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos) return refused;
    HostAndPort parsed;
    if (std::string problem = ParseHostAndPort(rest, parsed); !problem.empty()) return problem;
    settings.tls = tls;
    // Stores an IPv6 address bare: "[::1]" has 5 characters, so substr(1, 3) gives "::1".
    // MqttBrokerText puts the brackets back.
    settings.host = parsed.host.starts_with('[') ? parsed.host.substr(1, parsed.host.size() - 2) : parsed.host;
    settings.port = parsed.port.value_or(tls ? kDefaultMqttsPort : kDefaultMqttPort);
    return {};
}

// A topic prefix, written before every topic kx70d publishes: levels joined by '/', none
// empty, without the wildcards '+' and '#', and not in the '$' space brokers keep for
// themselves.
std::string CheckTopicPrefix(std::string_view what, std::string_view text) {
    const std::string named = std::string(what) + " " + Quoted(text);
    if (text.empty()) return "a " + std::string(what) + " cannot be empty";
    if (text.size() > kMaxPrefixBytes) return named + " is longer than " + std::to_string(kMaxPrefixBytes) + " bytes";
    if (!IsUtf8(text)) return named + " is not UTF-8";
    if (HasControl(text)) return named + " holds a control character";
    if (text.find_first_of("+#") != std::string_view::npos)
        return named + " holds '+' or '#', which MQTT keeps for subscriptions";
    if (text.starts_with('$')) return named + " starts with '$', which brokers keep for their own topics";
    // Topics are made by adding "/" and more levels to the prefix, so a prefix "kx70/" would yield
    // "kx70//availability", a different topic with an empty level.
    if (text.starts_with('/') || text.ends_with('/') || text.find("//") != std::string_view::npos)
        return named + " has an empty level: a '/' at its start or end, or two together";
    return {};
}

std::string TakeUsername(std::string_view text, MqttSettings& settings) {
    if (text.empty()) return "a user name cannot be empty (leave the key out for none)";
    if (text.size() > kMaxUsernameBytes || !IsUtf8(text) || HasControl(text))
        return "user name " + Quoted(text) + " is not up to " + std::to_string(kMaxUsernameBytes) +
               " bytes of UTF-8 without control characters";
    settings.username = std::string(text);
    return {};
}

std::string TakeClientId(std::string_view text, MqttSettings& settings) {
    bool good = !text.empty() && text.size() <= kMaxClientIdBytes;
    // Spelled out as ASCII ranges, so the result does not depend on the locale as isalnum's would.
    for (const char c : text)
        good = good && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.');
    if (!good)
        return "client id " + Quoted(text) + " may hold only 1 to " + std::to_string(kMaxClientIdBytes) +
               " letters, digits, '-', '_' and '.'";
    settings.clientId = std::string(text);
    return {};
}

std::string TakeConfigurationUrl(std::string_view text, MqttSettings& settings) {
    std::string_view rest = text;
    if (StartsWithIgnoringCase(rest, "https://"))
        rest.remove_prefix(8);
    else if (StartsWithIgnoringCase(rest, "http://"))
        rest.remove_prefix(7);
    else
        rest = {};
    bool good = !rest.empty() && text.size() <= kMaxUrlBytes && IsUtf8(text);
    for (const char c : text) good = good && c != ' ' && !IsControl(c);
    if (!good) return "configuration URL " + Quoted(text) + " is not an http:// or https:// address";
    settings.configurationUrl = std::string(text);
    return {};
}

// The folder of the configuration file, for files named relative to it.
std::string FolderOf(const std::string& configPath) {
    // "kx70.conf" gives ".", "/kx70.conf" gives "/", and "/etc/kx70/kx70.conf" gives "/etc/kx70".
    const std::size_t slash = configPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : configPath.substr(0, slash);
}

std::string Beside(const std::string& folder, std::string_view name) {
    // Adds the separator only when the folder lacks one, as the root folder "/" already ends in
    // it.
    return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

std::string TakeCaFile(std::string_view name, const std::string& configPath, MqttSettings& settings) {
    if (name.empty()) return "no CA file named (leave the key out for the system's CA store)";
    const std::string path = name.starts_with('/') ? std::string(name) : Beside(FolderOf(configPath), name);
    // Opened just to learn whether this process can read it; the contents are not looked at, and
    // UniqueFd closes it again. O_NONBLOCK keeps a FIFO under that name from blocking the start.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) return "CA file " + Quoted(path) + ": cannot read: " + SystemErrorText(errno);
    settings.caFile = path;
    return {};
}

std::string ModeText(mode_t mode) {
    char text[8];
    // Masks off the file type, so a regular file's 0100640 prints as "0640". Four digits and the
    // final NUL fit in the 8 bytes.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string MqttBrokerText(const MqttSettings& settings) {
    // A colon in the host can only be an IPv6 address here, and without brackets its last group
    // would read as the port.
    const std::string host = settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
    return std::string(settings.tls ? "mqtts://" : "mqtt://") + host + ":" + std::to_string(settings.port);
}

// Key names match in any letter case. A key given twice overwrites the earlier value, as each
// parser assigns its field anew.
std::string TakeMqttKey(std::string_view key, std::string_view value, const std::string& configPath,
                        MqttSettings& settings) {
    if (SameNameIgnoringCase(key, "Broker")) return ParseBroker(value, settings);
    if (SameNameIgnoringCase(key, "Username")) return TakeUsername(value, settings);
    if (SameNameIgnoringCase(key, "PasswordFile")) return ReadPasswordFile(value, configPath, settings);
    if (SameNameIgnoringCase(key, "CAFile")) return TakeCaFile(value, configPath, settings);
    if (SameNameIgnoringCase(key, "TopicPrefix")) {
        if (std::string problem = CheckTopicPrefix("topic prefix", value); !problem.empty()) return problem;
        settings.topicPrefix = std::string(value);
        return {};
    }
    if (SameNameIgnoringCase(key, "Discovery")) {
        // An empty value is good here, unlike for TopicPrefix: it turns discovery off.
        if (!value.empty())
            if (std::string problem = CheckTopicPrefix("discovery prefix", value); !problem.empty()) return problem;
        settings.discoveryPrefix = std::string(value);
        return {};
    }
    if (SameNameIgnoringCase(key, "ClientId")) return TakeClientId(value, settings);
    if (SameNameIgnoringCase(key, "ConfigurationUrl")) return TakeConfigurationUrl(value, settings);
    return "unknown key in [MQTT] (known: Broker, Username, PasswordFile, CAFile, TopicPrefix, Discovery, ClientId, "
           "ConfigurationUrl)";
}

std::string CheckMqttSection(const MqttSettings& settings) {
    if (settings.host.empty()) return "Broker missing";
    // passwordFile is set only after a password was read, so this test stands for the password
    // too.
    if (!settings.passwordFile.empty() && settings.username.empty())
        return "PasswordFile needs a Username: MQTT sends no password without a user name";
    if (!settings.caFile.empty() && !settings.tls) return "CAFile is for mqtts:// brokers only";
    return {};
}

// Finds the path, checks the file's type and mode, then reads it and takes the first line. The
// path and password are stored only once all checks have passed.
std::string ReadPasswordFile(std::string_view name, const std::string& configPath, MqttSettings& settings) {
    if (name.empty()) return "no password file named";
    std::string path(name);
    if (!name.starts_with('/')) {
        const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
        // A variable that is set but empty counts as absent; otherwise the name would be looked up
        // in the root folder.
        path = Beside(credentials != nullptr && *credentials != '\0' ? credentials : FolderOf(configPath), name);
    }
    const std::string named = "password file " + Quoted(path);
    struct stat status {};
    // stat follows symbolic links, so type and mode are those of the file linked to, not of the
    // link.
    if (::stat(path.c_str(), &status) != 0) return named + ": cannot read: " + SystemErrorText(errno);
    if (!S_ISREG(status.st_mode)) return named + " is not a regular file";
    // The mask is octal 0027: 0600 and 0640 leave nothing of it, while 0644 leaves 0004 and 0660
    // leaves 0020, and both are refused.
    if ((status.st_mode & (S_IRWXO | S_IWGRP)) != 0)
        return named + " has mode " + ModeText(status.st_mode) +
               ", open to others: make it private with chmod 600 (or 640 for a group of its own)";
    std::string content;
    // Room for the longest password and its line end.
    if (std::string problem = ReadSmallFile(path, kMaxMqttPasswordBytes + 2, content); !problem.empty())
        return named + ": " + problem;
    // Without a newline find gives npos, and substr then takes the whole content. One '\r' is
    // dropped after it, so a file with Windows line ends gives the same password.
    std::string password = content.substr(0, content.find('\n'));
    if (password.ends_with('\r')) password.pop_back();
    // Needed besides the read limit, which has two bytes to spare: a file of 65,536 bytes without
    // a line end can be read but holds too long a password.
    if (password.size() > kMaxMqttPasswordBytes)
        return named + ": the password is longer than " + std::to_string(kMaxMqttPasswordBytes) + " bytes";
    if (password.empty()) return named + " holds no password on its first line";
    if (password.find('\0') != std::string::npos) return named + ": the password holds a NUL byte";
    settings.passwordFile = path;
    settings.password = std::move(password);
    return {};
}

}  // namespace kx70
