// The [MQTT] section of kx70d's configuration file: good sections and what they give, bad ones
// with the exact message each gives. "%F" stands for the configuration file's path, "%D" for
// its folder, where the cases' password and CA files lie.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "collector/config/CollectorCommandLine.h"
#include "support/TemporaryFolder.h"

namespace {

using kx70::CollectorInvocation;
using kx70::MqttSettings;

// A file the case needs on disk before the section is read. The name is relative to the case's
// temporary folder, so a section reaches it either as "pw" or as "%D/pw".
struct FileToWrite {
    std::string name;
    std::string content;
    // Set by chmod after writing, so the file has this mode whatever the umask is; the password
    // cases depend on the exact bits.
    mode_t mode;
};

// One row of the tables below. Good and bad cases share the form because Outcome gives either
// result as one string.
struct MqttCase {
    // Becomes part of the test's name, where googletest takes only letters, digits and
    // underscores, and must be unique within its table.
    std::string name;
    std::string section;  // from line 3 on, after a unit's two lines
    std::vector<FileToWrite> files;
    std::string expected;  // the settings in short for good cases, the message for bad ones
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MqttCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const MqttCase& c, std::ostream* os) { *os << c.name; }

// Replaces each occurrence of from, which must not be empty: an empty one matches at any position
// and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that itself contains from is
    // not replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// Flattens the settings into one line. The order and the single blanks between fields are what
// kDefaults and the expected strings repeat, so a new field has to be added in all of them. An
// empty setting shows as its name with nothing after the "=".
std::string Describe(const MqttSettings& mqtt) {
    return "broker=" + kx70::MqttBrokerText(mqtt) + " user=" + mqtt.username + " password=" + mqtt.password +
           " file=" + mqtt.passwordFile + " ca=" + mqtt.caFile + " prefix=" + mqtt.topicPrefix +
           " discovery=" + mqtt.discoveryPrefix + " client=" + mqtt.clientId + " url=" + mqtt.configurationUrl;
}

// Returns void because ASSERT_EQ needs that. A failed chmod is reported but ends only this
// function; the calling test runs on.
void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // mode changes, and even a read-only mode such as 0400 does not hinder the writing.
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Reads the section behind a unit as kx70d --config would; the settings or the problem.
std::string Outcome(const kx70::test::TemporaryFolder& folder, const std::string& section) {
    const std::string path = folder.Path() + "/kx70d.conf";
    std::ofstream(path, std::ios::binary) << "[Unit a]\nAddress=127.0.0.1\n" + Replaced(section, "%D", folder.Path());
    const CollectorInvocation invocation = kx70::ParseCollectorCommandLine({"--config", path});
    std::string outcome;
    // Joins all problems with line breaks, so a bad case that expects one message also fails when
    // a second one is reported.
    for (const std::string& problem : invocation.errors) outcome += (outcome.empty() ? "" : "\n") + problem;
    // Settings are described only when nothing was wrong, and only if the section gave any; the
    // other text keeps an absent mqtt from being dereferenced.
    if (outcome.empty()) outcome = invocation.config.mqtt ? Describe(*invocation.config.mqtt) : "no [MQTT]";
    // The file's path goes first because it begins with the folder's path. The other way round it
    // would turn into "%D/kx70d.conf" and "%F" would never appear.
    return Replaced(Replaced(outcome, path, "%F"), folder.Path(), "%D");
}

// Carries no state of its own; both the Good and the Bad table run through the one test below.
class MqttSectionTable : public ::testing::TestWithParam<MqttCase> {};

TEST_P(MqttSectionTable, GivesTheSettingsOrTheExactProblem) {
    const MqttCase& c = GetParam();
    kx70::test::TemporaryFolder folder;
    // The files have to exist with their modes before Outcome parses, since the parser reads the
    // password and checks the files then. Each case has a fresh folder, so none sees another's
    // files.
    for (const FileToWrite& file : c.files) WriteFile(folder.Path() + "/" + file.name, file.content, file.mode);
    EXPECT_EQ(Outcome(folder, c.section), c.expected);
}

// The expected password is "s3cret pass": the blank inside it stays, while the carriage return and
// the second line are not part of it.
const FileToWrite kPassword{"pw", "s3cret pass\r\nsecond line\n", 0600};
const FileToWrite kCa{"ca.pem", "-----BEGIN CERTIFICATE-----\n", 0644};
// What Describe gives behind the broker when Broker is the only key. It starts with the blank that
// separates the two, so a case just appends it to its broker text.
const std::string kDefaults = " user= password= file= ca= prefix=kx70 discovery=homeassistant client= url=";

// A missing port shows as 1883 for mqtt and 8883 for mqtts; section and key names match in any
// case. Relative file names resolve against the configuration's folder. An empty Discovery stays
// empty instead of taking the default, and mode 0640 is still accepted for the password file.
INSTANTIATE_TEST_SUITE_P(
    Good, MqttSectionTable,
    ::testing::Values(
        MqttCase{"broker_only", "[MQTT]\nBroker=mqtt://192.168.1.10\n", {}, "broker=mqtt://192.168.1.10:1883" + kDefaults},
        MqttCase{"tls_port_case_and_slash", "[mqtt]\n  broker = MQTTS://broker.lan/ \n", {},
                 "broker=mqtts://broker.lan:8883" + kDefaults},
        MqttCase{"ipv6_with_port", "[MQTT]\nBroker=mqtt://[::1]:1884\n", {}, "broker=mqtt://[::1]:1884" + kDefaults},
        MqttCase{"every_key",
                 "[MQTT]\nBroker=mqtts://10.0.0.2:8884\nUsername=kx70d\nPasswordFile=pw\nCAFile=ca.pem\n"
                 "TopicPrefix=home/kx70\nDiscovery=ha\nClientId=kx70d-lab.1\nConfigurationUrl=https://kx70.lan/status\n",
                 {kPassword, kCa},
                 "broker=mqtts://10.0.0.2:8884 user=kx70d password=s3cret pass file=%D/pw ca=%D/ca.pem prefix=home/kx70 "
                 "discovery=ha client=kx70d-lab.1 url=https://kx70.lan/status"},
        MqttCase{"group_readable_password_and_no_discovery",
                 "[MQTT]\nBroker=mqtt://h\nUsername=u\nPasswordFile=%D/pw\nDiscovery=\n", {{"pw", "x", 0640}},
                 "broker=mqtt://h:1883 user=u password=x file=%D/pw ca= prefix=kx70 discovery= client= url="}),
    [](const auto& info) { return info.param.name; });

std::string Section(const std::string& keys) { return "[MQTT]\nBroker=mqtt://h\n" + keys; }

INSTANTIATE_TEST_SUITE_P(
    Bad, MqttSectionTable,
    ::testing::Values(
        MqttCase{"broker_scheme", "[MQTT]\nBroker=http://h\n", {},
                 "%F:4: Broker: broker \"http://h\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
        MqttCase{"broker_with_credentials", "[MQTT]\nBroker=mqtt://u:p@h\n", {},
                 "%F:4: Broker: broker \"mqtt://u:p@h\": the user goes in Username and the password in PasswordFile, "
                 "not in the address"},
        MqttCase{"broker_with_path", "[MQTT]\nBroker=mqtt://h/x\n", {},
                 "%F:4: Broker: broker \"mqtt://h/x\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
        MqttCase{"broker_port_zero", "[MQTT]\nBroker=mqtt://h:0\n", {},
                 "%F:4: Broker: port \"0\" is not a number from 1 to 65535"},
        MqttCase{"broker_host_bad", "[MQTT]\nBroker=mqtt://300.1.1.1\n", {},
                 "%F:4: Broker: \"300.1.1.1\" is not an IPv4 address (four numbers 0-255 joined by dots)"},
        MqttCase{"broker_missing", "[MQTT]\nTopicPrefix=x\n", {}, "%F:3: [MQTT]: Broker missing"},
        MqttCase{"broker_missing_before_next_section", "[MQTT]\n[Collector]\n", {}, "%F:3: [MQTT]: Broker missing"},
        MqttCase{"section_twice", Section("[mqtt]\n"), {}, "%F:5: [mqtt]: given twice (first at line 3)"},
        MqttCase{"key_twice", Section("broker=mqtt://g\n"), {}, "%F:5: broker: given twice in this section (first at line 4)"},
        MqttCase{"unknown_key", Section("Password=hunter2\n"), {},
                 "%F:5: Password: unknown key in [MQTT] (known: Broker, Username, PasswordFile, CAFile, TopicPrefix, "
                 "Discovery, ClientId, ConfigurationUrl)"},
        MqttCase{"password_without_user", Section("PasswordFile=pw\n"), {kPassword},
                 "%F:3: [MQTT]: PasswordFile needs a Username: MQTT sends no password without a user name"},
        MqttCase{"ca_without_tls", Section("CAFile=ca.pem\n"), {kCa}, "%F:3: [MQTT]: CAFile is for mqtts:// brokers only"},
        MqttCase{"ca_missing", "[MQTT]\nBroker=mqtts://h\nCAFile=nope.pem\n", {},
                 "%F:5: CAFile: CA file \"%D/nope.pem\": cannot read: No such file or directory"},
        MqttCase{"password_world_readable", Section("Username=u\nPasswordFile=pw\n"), {{"pw", "x", 0644}},
                 "%F:6: PasswordFile: password file \"%D/pw\" has mode 0644, open to others: make it private with "
                 "chmod 600 (or 640 for a group of its own)"},
        MqttCase{"password_group_writable", Section("Username=u\nPasswordFile=pw\n"), {{"pw", "x", 0660}},
                 "%F:6: PasswordFile: password file \"%D/pw\" has mode 0660, open to others: make it private with "
                 "chmod 600 (or 640 for a group of its own)"},
        MqttCase{"password_missing", Section("Username=u\nPasswordFile=pw\n"), {},
                 "%F:6: PasswordFile: password file \"%D/pw\": cannot read: No such file or directory"},
        MqttCase{"password_first_line_empty", Section("Username=u\nPasswordFile=pw\n"), {{"pw", "\r\nsecret\n", 0600}},
                 "%F:6: PasswordFile: password file \"%D/pw\" holds no password on its first line"},
        MqttCase{"password_a_folder", Section("Username=u\nPasswordFile=%D\n"), {},
                 "%F:6: PasswordFile: password file \"%D\" is not a regular file"},
        MqttCase{"username_empty", Section("Username=\n"), {},
                 "%F:5: Username: a user name cannot be empty (leave the key out for none)"},
        MqttCase{"prefix_empty", Section("TopicPrefix=\n"), {}, "%F:5: TopicPrefix: a topic prefix cannot be empty"},
        MqttCase{"prefix_wildcard", Section("TopicPrefix=kx70/+\n"), {},
                 "%F:5: TopicPrefix: topic prefix \"kx70/+\" holds '+' or '#', which MQTT keeps for subscriptions"},
        MqttCase{"prefix_hash", Section("TopicPrefix=#\n"), {},
                 "%F:5: TopicPrefix: topic prefix \"#\" holds '+' or '#', which MQTT keeps for subscriptions"},
        MqttCase{"prefix_system", Section("TopicPrefix=$SYS/kx70\n"), {},
                 "%F:5: TopicPrefix: topic prefix \"$SYS/kx70\" starts with '$', which brokers keep for their own topics"},
        MqttCase{"prefix_leading_slash", Section("TopicPrefix=/kx70\n"), {},
                 "%F:5: TopicPrefix: topic prefix \"/kx70\" has an empty level: a '/' at its start or end, or two together"},
        MqttCase{"prefix_double_slash", Section("TopicPrefix=a//b\n"), {},
                 "%F:5: TopicPrefix: topic prefix \"a//b\" has an empty level: a '/' at its start or end, or two together"},
        MqttCase{"prefix_not_utf8", Section("TopicPrefix=k\xffx\n"), {},
                 "%F:5: TopicPrefix: topic prefix \"k\xffx\" is not UTF-8"},
        MqttCase{"prefix_control", Section("TopicPrefix=a\x01" "b\n"), {},
                 "%F:5: TopicPrefix: topic prefix \"a\x01" "b\" holds a control character"},
        MqttCase{"prefix_too_long", Section("TopicPrefix=" + std::string(129, 'p') + "\n"), {},
                 "%F:5: TopicPrefix: topic prefix \"" + std::string(129, 'p') + "\" is longer than 128 bytes"},
        MqttCase{"discovery_wildcard", Section("Discovery=home+assistant\n"), {},
                 "%F:5: Discovery: discovery prefix \"home+assistant\" holds '+' or '#', which MQTT keeps for "
                 "subscriptions"},
        MqttCase{"client_id_blank", Section("ClientId=kx70 d\n"), {},
                 "%F:5: ClientId: client id \"kx70 d\" may hold only 1 to 64 letters, digits, '-', '_' and '.'"},
        MqttCase{"url_not_http", Section("ConfigurationUrl=ftp://kx70.lan/\n"), {},
                 "%F:5: ConfigurationUrl: configuration URL \"ftp://kx70.lan/\" is not an http:// or https:// address"}),
    [](const auto& info) { return info.param.name; });

// Under systemd's LoadCredential=, a relative PasswordFile is the credential of that name,
// not a file beside the configuration.
TEST(MqttSettings, RelativePasswordFileIsLookedUpInTheCredentialsFolderFirst) {
    kx70::test::TemporaryFolder folder, credentials;
    // The same name in both folders with different content, so the password in the outcome tells
    // which file was read.
    WriteFile(folder.Path() + "/pw", "beside\n", 0600);
    WriteFile(credentials.Path() + "/pw", "credential\n", 0400);
    ::setenv("CREDENTIALS_DIRECTORY", credentials.Path().c_str(), 1);
    // The outcome is taken while the variable is set, and the variable is removed before the
    // checks, so it reaches neither the second Outcome below nor later tests in this process.
    const std::string outcome = Outcome(folder, Section("Username=u\nPasswordFile=pw\n"));
    ::unsetenv("CREDENTIALS_DIRECTORY");
    // The credentials folder is not the configuration's, so its path stays as it is instead of
    // becoming "%D". The blanks at both ends make the match cover whole values.
    EXPECT_NE(outcome.find(" password=credential file=" + credentials.Path() + "/pw "), std::string::npos) << outcome;
    // The same section without the variable falls back to the file beside the configuration.
    EXPECT_NE(Outcome(folder, Section("Username=u\nPasswordFile=pw\n")).find(" password=beside file=%D/pw "),
              std::string::npos);
}

}  // namespace
