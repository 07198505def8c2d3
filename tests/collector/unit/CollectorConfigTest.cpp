// kx70d's settings: good and bad configuration files and command lines, with the exact
// messages each bad one gives, every one of them. "%F" stands for the configuration file's
// path.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "collector/config/CollectorCommandLine.h"
#include "support/TemporaryFolder.h"

namespace {

using kx70::CollectorConfig;
using kx70::CollectorInvocation;

// One command line, with or without a configuration file. The table does not say which kind a row
// is: the test compares the expected text with the settings if there were no errors, and with the
// messages otherwise.
struct ConfigCase {
    std::string name;
    std::string file;  // written to %F when not empty
    std::vector<std::string> args;
    std::string expected;  // the settings in short for good cases, the messages for bad ones, a line each
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

// Puts the path in place of each "%F". A message can hold two, as in "%F:3: [Unit A]: unit "A" is
// given twice (first at %F:1)".
std::string Replaced(std::string text, const std::string& path) {
    // The search goes on behind the path just put in, so a path that itself holds "%F" is not
    // replaced again and the loop comes to an end.
    for (auto at = text.find("%F"); at != std::string::npos; at = text.find("%F", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

// The settings in one line: globals, then each unit as name@host:port/interval, then the
// shard and the units of all shards when sharded.
std::string Describe(const CollectorConfig& config) {
    // The metrics path, keep, spread and shard parts appear only when they differ from the
    // default, so most rows stay short. The listen host is printed as it is kept, without
    // brackets: "[::1]:9999" comes out as "::1:9999". Temperature scale and percent class are left
    // out here and have tests of their own below.
    std::string text = "listen=" + config.listenHost + ":" + std::to_string(config.listenPort) +
                       " log=" + config.logFolder + " interval=" + std::to_string(config.intervalSeconds) +
                       " sep=" + config.decimalSeparator + " web=" + config.webConfigFile +
                       (config.telemetryPath != "/metrics" ? " metrics=" + config.telemetryPath : "") +
                       (config.keepDays ? " keep=" + std::to_string(*config.keepDays) : "") +
                       (config.spread ? " spread=yes" : "") + " units=";
    for (const auto& unit : config.units) {
        // Compares addresses, not contents: only the first element itself goes without a comma
        // before it.
        if (&unit != &config.units.front()) text += ",";
        // IntervalOf gives the unit's own interval if it has one, and the collector's otherwise.
        // In the whole-file row Hall prints 600, its own, and cellar_2 prints the collector's 20.
        // A unit's host keeps its IPv6 brackets, unlike the listen host.
        text += unit.name + "@" + unit.host + ":" + std::to_string(unit.port) + "/" +
                std::to_string(config.IntervalOf(unit));
    }
    // The unit list holds this shard's units alone, while "of" counts those of all shards. Shard
    // 1/3 of the five-unit file prints two units and "of=5".
    if (config.shard.count > 1)
        text += " shard=" + kx70::ShardText(config.shard) + " of=" + std::to_string(config.unitsOfAllShards);
    for (const kx70::AddressRange& range : config.probeAllow) text += " probe=" + kx70::AddressRangeText(range);
    return text;
}

class ConfigTable : public ::testing::TestWithParam<ConfigCase> {};

// Parses in this process and starts no program. The rows of all the tables below run through here,
// good and bad alike.
TEST_P(ConfigTable, GivesTheSettingsOrTheExactProblem) {
    const ConfigCase& c = GetParam();
    // A folder for each row, so a file written by one row cannot be read by another.
    kx70::test::TemporaryFolder folder;
    const std::string path = folder.Path() + "/kx70d.conf";
    // Written in binary mode, so that line ends reach the parser as the row gives them, CRLF
    // included. Rows without a file leave the path empty on disk.
    if (!c.file.empty()) std::ofstream(path, std::ios::binary) << c.file;
    std::vector<std::string> args;
    // Replaced inside longer arguments too: "%F.missing" becomes a path next to the file, one that
    // was never written.
    for (const std::string& arg : c.args) args.push_back(Replaced(arg, path));

    const CollectorInvocation invocation = kx70::ParseCollectorCommandLine(args);
    const std::string expected = Replaced(c.expected, path);
    std::string problems;
    // Joined in the order the parser gives them, so a row with several messages pins their order
    // as well as their words.
    for (const std::string& problem : invocation.errors) problems += (problems.empty() ? "" : "\n") + problem;
    // A bad row that is wrongly accepted lands here too and fails, showing the settings it was
    // given.
    if (invocation.errors.empty())
        EXPECT_EQ(Describe(invocation.config), expected);
    else
        EXPECT_EQ(problems, expected);
}

// Hall sets its own port and interval. cellar_2 sets neither: its port 81 comes with the address
// and its interval from [Collector]. That makes the file fit to show which values a flag can
// change.
const std::string kFullFile =
    "[Collector]\n"
    "Listen=0.0.0.0:9100\n"
    "LogFolder=/var/lib/kx70d\n"
    "Interval=20\n"
    "DecimalSeparator=,\n"
    "WebConfigFile=/etc/kx70d/web.yml\n"
    "[Unit Hall]\n"
    "Address=10.0.0.1\n"
    "Port=8080\n"
    "Interval=600\n"
    "[Unit cellar_2]\n"
    "Address=cellar.example:81\n";

// Shards of 3: hall 2, cellar 0, unit-001 2, unit-002 1, unit-300 1 (ShardTest pins them).
const std::string kShardedFile =
    "[Collector]\n"
    "Shard=1/3\n"
    "[Unit hall]\nAddress=10.0.0.1\n"
    "[Unit cellar]\nAddress=10.0.0.2\n"
    "[Unit unit-001]\nAddress=10.0.0.3\n"
    "[Unit unit-002]\nAddress=10.0.0.4\n"
    "[Unit unit-300]\nAddress=10.0.0.5\n";

INSTANTIATE_TEST_SUITE_P(
    Good, ConfigTable,
    ::testing::Values(
        ConfigCase{"one_unit_defaults", "", {"--unit", "hall=127.0.0.70"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web= units=hall@127.0.0.70:80/2"},
        ConfigCase{"flags_with_equals_and_ipv6", "",
                   {"--unit=b=[::1]:8080", "--unit", "c=sensor-1.local", "--interval=20", "--listen", "[::1]:9999",
                    "--log-folder", "/tmp/x"},
                   "listen=::1:9999 log=/tmp/x interval=20 sep=. web= units=b@[::1]:8080/20,c@sensor-1.local:80/20"},
        ConfigCase{"whole_file", kFullFile, {"--config", "%F"},
                   "listen=0.0.0.0:9100 log=/var/lib/kx70d interval=20 sep=, web=/etc/kx70d/web.yml "
                   "units=Hall@10.0.0.1:8080/600,cellar_2@cellar.example:81/20"},
        ConfigCase{"flags_win_over_the_file", kFullFile,
                   {"--config", "%F", "--interval", "7", "--log-folder", "", "--listen", "127.0.0.2:1",
                    "--unit", "x=1.2.3.4:65535", "--web.config.file", ""},
                   "listen=127.0.0.2:1 log= interval=7 sep=, web= "
                   "units=Hall@10.0.0.1:8080/600,cellar_2@cellar.example:81/7,x@1.2.3.4:65535/7"},
        ConfigCase{"web_config_flag", "", {"--web.config.file=web.yml", "--unit", "a=h"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web=web.yml units=a@h:80/2"},
        ConfigCase{"telemetry_path", "", {"--web.telemetry-path", "/kx70/metrics", "--unit", "a=h"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web= metrics=/kx70/metrics units=a@h:80/2"},
        ConfigCase{"exporter_listen_spelling", "", {"--web.listen-address", "[::1]:9100", "--unit", "a=h"},
                   "listen=::1:9100 log= interval=2 sep=. web= units=a@h:80/2"},
        // Paths are bytes: a folder named in Latin-1 under a UTF-8 locale stays as given.
        ConfigCase{"bytes_that_are_not_utf8", "", {"--log-folder=/tmp/k\xe4lte", "--unit", "a=h"},
                   "listen=127.0.0.1:9470 log=/tmp/k\xe4lte interval=2 sep=. web= units=a@h:80/2"},
        ConfigCase{"keep_days_and_logs_turned_off", "[Collector]\nKeepDays=30\nLogFolder=\n[Unit a]\nAddress=h\n",
                   {"--config", "%F"}, "listen=127.0.0.1:9470 log= interval=2 sep=. web= keep=30 units=a@h:80/2"},
        ConfigCase{"case_comments_blanks_and_crlf",
                   "; kx70d\r\n\r\n[COLLECTOR]\r\n  interval = 3  \r\n[UNIT a-1]\r\naddress = 127.0.0.1\r\n", {"--config", "%F"},
                   "listen=127.0.0.1:9470 log= interval=3 sep=. web= units=a-1@127.0.0.1:80/3"},
        ConfigCase{"spread_in_the_file", "[Collector]\nSpread=Yes\n[Unit a]\nAddress=h\n", {"--config", "%F"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web= spread=yes units=a@h:80/2"},
        ConfigCase{"spread_flag_wins_over_the_file", "[Collector]\nSpread=yes\n[Unit a]\nAddress=h\n",
                   {"--config", "%F", "--spread=no"}, "listen=127.0.0.1:9470 log= interval=2 sep=. web= units=a@h:80/2"},
        ConfigCase{"spread_flag", "", {"--spread", "yes", "--unit", "a=h"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web= spread=yes units=a@h:80/2"},
        ConfigCase{"shard_from_the_file", kShardedFile, {"--config", "%F"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web= units=unit-002@10.0.0.4:80/2,unit-300@10.0.0.5:80/2 "
                   "shard=1/3 of=5"},
        ConfigCase{"shard_flag_wins_and_takes_command_line_units_too", kShardedFile,
                   {"--config", "%F", "--shard", "2/3", "--unit", "HALL2=10.0.0.9"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web= units=hall@10.0.0.1:80/2,unit-001@10.0.0.3:80/2 "
                   "shard=2/3 of=6"},
        ConfigCase{"probes_alone", "[Collector]\nProbeAllow=192.168.1.0/24,  fd00::/8 10.0.0.7\n", {"--config", "%F"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web= units= probe=192.168.1.0/24 probe=fd00::/8 "
                   "probe=10.0.0.7/32"},
        ConfigCase{"shard_of_none", "", {"--unit", "cellar=10.0.0.2", "--shard=1/2"},
                   "listen=127.0.0.1:9470 log= interval=2 sep=. web= units= shard=1/2 of=1"}),
    [](const auto& info) { return info.param.name; });

// Each row but one holds a single problem and expects a single message, so a problem that sets off
// a second one fails its row. Problems with a unit quote the whole argument, as --unit can be
// given many times. Both spellings of the listen option count as one, and the message names
// --listen. In "every_flag_problem" the units come first on the command line, yet --listen and
// --interval are reported before them.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLine, ConfigTable,
    ::testing::Values(
        ConfigCase{"no_unit", "", {},
                   "no unit to read: give --unit NAME=ADDRESS or a [Unit NAME] section in --config FILE, or ProbeAllow= in "
                   "its [Collector] to serve /probe alone"},
        ConfigCase{"unit_without_address", "", {"--unit", "hall"}, "--unit \"hall\": expected NAME=ADDRESS[:PORT]"},
        ConfigCase{"unit_name_with_blank", "", {"--unit", "a b=1.2.3.4"},
                   "--unit \"a b=1.2.3.4\": unit name \"a b\" may hold only letters, digits, '-' and '_'"},
        ConfigCase{"unit_name_empty", "", {"--unit", "=1.2.3.4"}, "--unit \"=1.2.3.4\": a unit needs a name"},
        ConfigCase{"unit_name_too_long", "", {"--unit", std::string(65, 'n') + "=1.2.3.4"},
                   "--unit \"" + std::string(65, 'n') + "=1.2.3.4\": unit name \"" + std::string(65, 'n') +
                       "\" is longer than 64 characters"},
        ConfigCase{"ipv4_part_too_large", "", {"--unit", "a=256.1.1.1"},
                   "--unit \"a=256.1.1.1\": \"256.1.1.1\" is not an IPv4 address (four numbers 0-255 joined by dots)"},
        ConfigCase{"ipv4_leading_zero", "", {"--unit", "a=127.0.0.010"},
                   "--unit \"a=127.0.0.010\": \"127.0.0.010\" is not an IPv4 address (four numbers 0-255 joined by dots)"},
        ConfigCase{"ipv4_three_parts", "", {"--unit", "a=1.2.3"},
                   "--unit \"a=1.2.3\": \"1.2.3\" is not an IPv4 address (four numbers 0-255 joined by dots)"},
        ConfigCase{"ipv6_without_brackets", "", {"--unit", "a=::1"},
                   "--unit \"a=::1\": \"::1\": an IPv6 address must be written in brackets, as [::1]"},
        ConfigCase{"ipv6_bad", "", {"--unit", "a=[::g]:80"}, "--unit \"a=[::g]:80\": \"[::g]\" is not a bracketed IPv6 address"},
        ConfigCase{"host_name_bad", "", {"--unit", "a=unit_1.local"},
                   "--unit \"a=unit_1.local\": \"unit_1.local\" is not an IPv4 address, a bracketed IPv6 address or a "
                   "host name"},
        ConfigCase{"empty_address", "", {"--unit", "a="}, "--unit \"a=\": no address given"},
        ConfigCase{"port_zero", "", {"--unit", "a=1.2.3.4:0"}, "--unit \"a=1.2.3.4:0\": port \"0\" is not a number from 1 to 65535"},
        ConfigCase{"port_too_large", "", {"--unit", "a=h:65536"}, "--unit \"a=h:65536\": port \"65536\" is not a number from 1 to 65535"},
        ConfigCase{"port_empty", "", {"--unit", "a=h:"}, "--unit \"a=h:\": port \"\" is not a number from 1 to 65535"},
        ConfigCase{"unit_twice", "", {"--unit", "a=1.2.3.4", "--unit", "A=1.2.3.5"},
                   "--unit \"A=1.2.3.5\": unit \"A\" is given twice (first at --unit \"a=1.2.3.4\")"},
        ConfigCase{"interval_zero", "", {"--unit", "a=h", "--interval", "0"},
                   "--interval: interval \"0\" is not a whole number of seconds from 1 to 86400"},
        ConfigCase{"interval_fraction", "", {"--unit", "a=h", "--interval", "1.5"},
                   "--interval: interval \"1.5\" is not a whole number of seconds from 1 to 86400"},
        ConfigCase{"spread_neither_yes_nor_no", "", {"--unit", "a=h", "--spread", "1"},
                   "--spread: spread \"1\" is neither \"yes\" nor \"no\""},
        ConfigCase{"listen_without_port", "", {"--unit", "a=h", "--listen", "127.0.0.1"},
                   "--listen: listen address \"127.0.0.1\" needs a port, as 127.0.0.1:9470"},
        ConfigCase{"unknown_option", "", {"--unit", "a=h", "--bogus"}, "unknown option \"--bogus\""},
        ConfigCase{"stray_argument", "", {"stray"}, "unexpected argument \"stray\""},
        ConfigCase{"option_without_value", "", {"--unit"}, "option \"--unit\" needs a value"},
        ConfigCase{"config_twice", "", {"--config", "a", "--config", "b"}, "option \"--config\" is given twice"},
        ConfigCase{"web_config_twice", "", {"--web.config.file", "a", "--web.config.file=b"},
                   "option \"--web.config.file\" is given twice"},
        ConfigCase{"telemetry_path_relative", "", {"--unit", "a=h", "--web.telemetry-path", "metrics"},
                   "--web.telemetry-path: \"metrics\" does not start with /"},
        ConfigCase{"telemetry_path_with_a_query", "", {"--unit", "a=h", "--web.telemetry-path=/m?x"},
                   "--web.telemetry-path: \"/m?x\" holds a character a path cannot carry plainly"},
        ConfigCase{"telemetry_path_taken", "", {"--unit", "a=h", "--web.telemetry-path", "/probe"},
                   "--web.telemetry-path: \"/probe\" is served otherwise"},
        ConfigCase{"telemetry_path_the_overview", "", {"--unit", "a=h", "--web.telemetry-path", "/"},
                   "--web.telemetry-path: \"/\" is a page of the dashboard"},
        ConfigCase{"telemetry_path_the_status_table", "", {"--unit", "a=h", "--web.telemetry-path", "/status"},
                   "--web.telemetry-path: \"/status\" is a page of the dashboard"},
        ConfigCase{"telemetry_path_a_unit_page", "", {"--unit", "a=h", "--web.telemetry-path", "/unit"},
                   "--web.telemetry-path: \"/unit\" is a page of the dashboard"},
        ConfigCase{"telemetry_path_in_the_api", "", {"--unit", "a=h", "--web.telemetry-path", "/api/v1/metrics"},
                   "--web.telemetry-path: \"/api/v1/metrics\" lies in the dashboard's /api/ paths"},
        ConfigCase{"telemetry_path_an_asset", "", {"--unit", "a=h", "--web.telemetry-path", "/assets/dygraph.min.js"},
                   "--web.telemetry-path: \"/assets/dygraph.min.js\" lies in the dashboard's /assets/ paths"},
        ConfigCase{"shard_past_the_count", "", {"--unit", "a=h", "--shard", "3/3"},
                   "--shard: shard \"3/3\" is not K/N, this instance's number K of N instances, with 0 <= K < N <= 1024"},
        ConfigCase{"shard_twice", "", {"--shard", "0/2", "--shard=1/2"}, "option \"--shard\" is given twice"},
        ConfigCase{"listen_in_both_spellings", "", {"--listen", "h:1", "--web.listen-address=h:2"},
                   "option \"--listen\" is given twice"},
        ConfigCase{"unknown_after_an_option_value", "", {"--unit", "-a=h", "-bogus"}, "unknown option \"-bogus\""},
        ConfigCase{"check_with_value", "", {"--check-config=1"}, "option \"--check-config\" takes no value"},
        ConfigCase{"config_missing", "", {"--config", "%F.missing"}, "%F.missing: cannot read: No such file or directory"},
        ConfigCase{"unit_as_url", "", {"--unit", "a=http://127.0.0.1:8080/temper.xml"},
                   "--unit \"a=http://127.0.0.1:8080/temper.xml\": \"http://127.0.0.1:8080/temper.xml\": addresses are "
                   "host names or IP addresses, without \"http://\" or a path; write 127.0.0.1:8080"},
        ConfigCase{"listen_with_path", "", {"--unit", "a=h", "--listen", "[::1]:9470/metrics"},
                   "--listen: \"[::1]:9470/metrics\": addresses are host names or IP addresses, without a path; write "
                   "[::1]:9470"},
        ConfigCase{"every_flag_problem", "", {"--unit", "a=h:0", "--interval", "x", "--listen", "h", "--unit", "b"},
                   "--listen: listen address \"h\" needs a port, as 127.0.0.1:9470\n"
                   "--interval: interval \"x\" is not a whole number of seconds from 1 to 86400\n"
                   "--unit \"a=h:0\": port \"0\" is not a number from 1 to 65535\n"
                   "--unit \"b\": expected NAME=ADDRESS[:PORT]"},
        ConfigCase{"unit_in_file_and_flag", "[Unit a]\nAddress=h\n", {"--config", "%F", "--unit", "a=1.2.3.4"},
                   "--unit \"a=1.2.3.4\": unit \"a\" is given twice (first at %F:1)"}),
    [](const auto& info) { return info.param.name; });

// The arguments of the rows in which only the file matters. The "%F" stays in until the test puts
// the path of its own folder there.
std::vector<std::string> WithFile() { return {"--config", "%F"}; }

INSTANTIATE_TEST_SUITE_P(
    BadFile, ConfigTable,
    ::testing::Values(
        ConfigCase{"unknown_section", "[Collector]\n[Sensors]\n", WithFile(),
                   "%F:2: [Sensors]: unknown section (known: [Collector], [MQTT] and [Unit NAME])"},
        ConfigCase{"collector_twice", "[Collector]\n[collector]\n", WithFile(), "%F:2: [collector]: given twice (first at line 1)"},
        ConfigCase{"unit_without_name", "[Unit]\nAddress=h\n", WithFile(), "%F:1: [Unit]: a unit needs a name"},
        ConfigCase{"unit_name_bad", "[Unit a/b]\nAddress=h\n", WithFile(),
                   "%F:1: [Unit a/b]: unit name \"a/b\" may hold only letters, digits, '-' and '_'"},
        ConfigCase{"unknown_unit_key", "[Unit a]\nAddress=1.2.3.4\nColour=red\n", WithFile(),
                   "%F:3: Colour: unknown key in [Unit a] (known: Address, Port, Interval, TemperatureScale, PercentClass)"},
        ConfigCase{"unknown_collector_key", "[Collector]\nPort=80\n", WithFile(),
                   "%F:2: Port: unknown key in [Collector] (known: Listen, LogFolder, Interval, DecimalSeparator, "
                   "WebConfigFile, KeepDays, Spread, Shard, ProbeAllow)"},
        ConfigCase{"probe_range_bad", "[Collector]\nProbeAllow=10.0.0.0/8, 192.168.1.1/24\n", WithFile(),
                   "%F:2: ProbeAllow: address range \"192.168.1.1/24\" has bits set past its length; the range that "
                   "holds it is 192.168.1.0/24"},
        ConfigCase{"shard_of_none_of_them", "[Collector]\nShard=1/0\n", WithFile(),
                   "%F:2: Shard: shard \"1/0\" is not K/N, this instance's number K of N instances, with 0 <= K < N <= 1024"},
        ConfigCase{"key_outside_section", "Interval=2\n", WithFile(), "%F:1: Interval: key outside any section"},
        ConfigCase{"line_of_nothing", "[Collector]\ngarbage\n", WithFile(),
                   "%F:2: \"garbage\": not a [section], key=value or ; comment line"},
        ConfigCase{"key_twice", "[Collector]\nInterval=2\ninterval=3\n", WithFile(),
                   "%F:3: interval: given twice in this section (first at line 2)"},
        ConfigCase{"unit_twice", "[Unit a]\nAddress=h\n[Unit A]\nAddress=h2\n", WithFile(),
                   "%F:3: [Unit A]: unit \"A\" is given twice (first at %F:1)"},
        ConfigCase{"address_missing", "[Unit a]\nPort=80\n[Unit b]\nAddress=h\n", WithFile(), "%F:1: [Unit a]: Address missing"},
        ConfigCase{"address_missing_at_end", "[Unit a]\n", WithFile(), "%F:1: [Unit a]: Address missing"},
        ConfigCase{"port_twice", "[Unit a]\nAddress=h:81\nPort=82\n", WithFile(),
                   "%F:3: Port: the port is given twice, in Address and in Port (first at line 2)"},
        ConfigCase{"port_out_of_range", "[Unit a]\nAddress=h\nPort=70000\n", WithFile(),
                   "%F:3: Port: port \"70000\" is not a number from 1 to 65535"},
        ConfigCase{"unit_interval_zero", "[Unit a]\nAddress=h\nInterval=0\n", WithFile(),
                   "%F:3: Interval: interval \"0\" is not a whole number of seconds from 1 to 86400"},
        ConfigCase{"interval_too_long", "[Collector]\nInterval=86401\n", WithFile(),
                   "%F:2: Interval: interval \"86401\" is not a whole number of seconds from 1 to 86400"},
        ConfigCase{"listen_bad", "[Collector]\nListen=localhost:x\n", WithFile(),
                   "%F:2: Listen: port \"x\" is not a number from 1 to 65535"},
        ConfigCase{"separator_bad", "[Collector]\nDecimalSeparator=;\n", WithFile(),
                   "%F:2: DecimalSeparator: decimal separator \";\" is neither \".\" nor \",\""},
        ConfigCase{"temperature_scale_bad", "[Unit a]\nAddress=h\nTemperatureScale=kelvin\n", WithFile(),
                   "%F:3: TemperatureScale: temperature scale \"kelvin\" is neither celsius nor fahrenheit"},
        ConfigCase{"percent_class_bad", "[Unit a]\nAddress=h\nPercentClass=pressure\n", WithFile(),
                   "%F:3: PercentClass: percent class \"pressure\" is none of humidity, moisture, battery and none"},
        ConfigCase{"temperature_scale_in_collector", "[Collector]\nTemperatureScale=fahrenheit\n", WithFile(),
                   "%F:2: TemperatureScale: unknown key in [Collector] (known: Listen, LogFolder, Interval, "
                   "DecimalSeparator, WebConfigFile, KeepDays, Spread, Shard, ProbeAllow)"},
        ConfigCase{"spread_bad", "[Collector]\nSpread=sometimes\n", WithFile(),
                   "%F:2: Spread: spread \"sometimes\" is neither \"yes\" nor \"no\""},
        ConfigCase{"address_bad", "[Unit a]\nAddress=300.0.0.1\n", WithFile(),
                   "%F:2: Address: \"300.0.0.1\" is not an IPv4 address (four numbers 0-255 joined by dots)"},
        ConfigCase{"address_as_url", "[Unit a]\nAddress=http://192.168.1.5/temper.xml\n", WithFile(),
                   "%F:2: Address: \"http://192.168.1.5/temper.xml\": addresses are host names or IP addresses, "
                   "without \"http://\" or a path; write 192.168.1.5"},
        ConfigCase{"address_with_path", "[Unit a]\nAddress=sensor.local:81/\n", WithFile(),
                   "%F:2: Address: \"sensor.local:81/\": addresses are host names or IP addresses, without a path; "
                   "write sensor.local:81"},
        // No host to suggest when what is left is no address either.
        ConfigCase{"address_as_url_of_no_host", "[Unit a]\nAddress=https://bad_host/\n", WithFile(),
                   "%F:2: Address: \"https://bad_host/\": addresses are host names or IP addresses, without "
                   "\"https://\" or a path"},
        ConfigCase{"listen_as_url", "[Collector]\nListen=http://0.0.0.0:9470/metrics\n[Unit a]\nAddress=h\n", WithFile(),
                   "%F:2: Listen: \"http://0.0.0.0:9470/metrics\": addresses are host names or IP addresses, without "
                   "\"http://\" or a path; write 0.0.0.0:9470"},
        ConfigCase{"keep_days_zero", "[Collector]\nKeepDays=0\n[Unit a]\nAddress=h\n", WithFile(),
                   "%F:2: KeepDays: days to keep \"0\" is not a whole number from 1 to 36600"},
        ConfigCase{"keep_days_not_a_number", "[Collector]\nKeepDays=a week\n[Unit a]\nAddress=h\n", WithFile(),
                   "%F:2: KeepDays: days to keep \"a week\" is not a whole number from 1 to 36600"}),
    [](const auto& info) { return info.param.name; });

// Every problem of a file at once, each with its line, and those of the flags after them.
// A problem hides no other, and causes none: the keys of a refused section are not checked
// again, a bad address is not missing too, and a file whose units all have problems does not
// add "no unit to read".
const std::string kFileOfProblems =
    "[Collector]\n"                                // 1
    "Interval=0\n"                                 // 2
    "Listen=127.0.0.1\n"                           // 3
    "[Sensors]\n"                                  // 4
    "Colour=red\n"                                 // 5
    "[Unit a]\n"                                   // 6
    "Address=http://10.0.0.1/temper.xml\n"         // 7
    "Port=x\n"                                     // 8
    "[Unit b/c]\n"                                 // 9
    "Address=10.0.0.2\n"                           // 10
    "garbage\n"                                    // 11
    "[Unit A]\n"                                   // 12
    "Address=10.0.0.3\n"                           // 13
    "Address=10.0.0.4\n"                           // 14
    "[Unit d]\n"                                   // 15
    "Port=81\n"                                    // 16
    "[collector]\n"                                // 17
    "KeepDays=-1\n";                               // 18

INSTANTIATE_TEST_SUITE_P(
    EveryProblem, ConfigTable,
    ::testing::Values(
        ConfigCase{"file_then_flags", kFileOfProblems, {"--config", "%F", "--interval", "0.5", "--unit", "e=h:99999"},
                   "%F:2: Interval: interval \"0\" is not a whole number of seconds from 1 to 86400\n"
                   "%F:3: Listen: listen address \"127.0.0.1\" needs a port, as 127.0.0.1:9470\n"
                   "%F:4: [Sensors]: unknown section (known: [Collector], [MQTT] and [Unit NAME])\n"
                   "%F:7: Address: \"http://10.0.0.1/temper.xml\": addresses are host names or IP addresses, without "
                   "\"http://\" or a path; write 10.0.0.1\n"
                   "%F:8: Port: port \"x\" is not a number from 1 to 65535\n"
                   "%F:9: [Unit b/c]: unit name \"b/c\" may hold only letters, digits, '-' and '_'\n"
                   "%F:11: \"garbage\": not a [section], key=value or ; comment line\n"
                   "%F:12: [Unit A]: unit \"A\" is given twice (first at %F:6)\n"
                   "%F:14: Address: given twice in this section (first at line 13)\n"
                   "%F:15: [Unit d]: Address missing\n"
                   "%F:17: [collector]: given twice (first at line 1)\n"
                   "%F:18: KeepDays: days to keep \"-1\" is not a whole number from 1 to 36600\n"
                   "--interval: interval \"0.5\" is not a whole number of seconds from 1 to 86400\n"
                   "--unit \"e=h:99999\": port \"99999\" is not a number from 1 to 65535"},
        // Good units beside bad ones: only the problems.
        ConfigCase{"good_units_among_bad", "[Unit a]\nAddress=h\n[Unit b]\nAddress=h:\n[Unit c]\nAddress=h\nInterval=\n",
                   WithFile(),
                   "%F:4: Address: port \"\" is not a number from 1 to 65535\n"
                   "%F:7: Interval: interval \"\" is not a whole number of seconds from 1 to 86400"}),
    [](const auto& info) { return info.param.name; });

// The unknown option stands before --help and the stray argument after --version, so neither order
// lets the error win.
TEST(CollectorCommandLine, HelpAndVersionWinOverAnythingElse) {
    EXPECT_EQ(kx70::ParseCollectorCommandLine({"--bogus", "--help"}).action, CollectorInvocation::Action::Help);
    EXPECT_EQ(kx70::ParseCollectorCommandLine({"--version", "stray"}).action, CollectorInvocation::Action::Version);
    // --check-config takes part in an ordinary parse: the unit is read and checked as for a normal
    // start, and only the action differs. It does not win over errors the way help and version do.
    const auto check = kx70::ParseCollectorCommandLine({"--check-config", "--unit", "a=h"});
    EXPECT_EQ(check.action, CollectorInvocation::Action::CheckConfig);
    EXPECT_TRUE(check.errors.empty());
}

// The help names the files where the packages put them, and both spellings of the address.
TEST(CollectorCommandLine, HelpNamesThePackagedWebConfigAndTheExporterSpelling) {
    // The text is searched for a few pieces and not compared whole, so the rest of the help can be
    // reworded without touching this test.
    const std::string usage = kx70::CollectorUsage();
    // The line end is part of what is searched for, so a longer path that merely begins like this
    // one does not pass.
    EXPECT_NE(usage.find("WebConfigFile=/etc/kx70/web.yml\n"), std::string::npos);
    // The folder is /etc/kx70/, without the d of the program's name. The wrong one must not appear
    // anywhere in the help.
    EXPECT_EQ(usage.find("/etc/kx70d/"), std::string::npos);
    EXPECT_NE(usage.find("--web.listen-address"), std::string::npos);
}

// Each unit says the scale its device writes; Celsius unless it says otherwise.
TEST(CollectorCommandLine, TemperatureScaleOfEachUnit) {
    kx70::test::TemporaryFolder folder;
    const std::string path = folder.Path() + "/kx70d.conf";
    // The first unit writes the value with a capital and the second writes the key in small
    // letters, so both are shown to be read without regard to case. The third says nothing and
    // gets the default.
    std::ofstream(path, std::ios::binary) << "[Unit us]\nAddress=h1\nTemperatureScale=Fahrenheit\n"
                                             "[Unit eu]\nAddress=h2\ntemperaturescale=celsius\n"
                                             "[Unit plain]\nAddress=h3\n";
    // The fourth unit comes from the command line, where only its name and address are given, so
    // it must get the default as well.
    const auto invocation = kx70::ParseCollectorCommandLine({"--config", path, "--unit", "flag=h4"});
    ASSERT_TRUE(invocation.errors.empty());
    // Stops the test if the number is wrong, as the lines below read the units by position: those
    // of the file in its order, then the one from the flag.
    ASSERT_EQ(invocation.config.units.size(), 4u);
    EXPECT_EQ(invocation.config.units[0].temperatureScale, kx70::TemperatureScale::Fahrenheit);
    EXPECT_EQ(invocation.config.units[1].temperatureScale, kx70::TemperatureScale::Celsius);
    EXPECT_EQ(invocation.config.units[2].temperatureScale, kx70::TemperatureScale::Celsius);
    // The unit named "flag", last in the list because units from flags follow those of the file.
    EXPECT_EQ(invocation.config.units[3].temperatureScale, kx70::TemperatureScale::Celsius);
}

// Each unit says what its percentages are; humidity unless it says otherwise.
TEST(CollectorCommandLine, PercentClassOfEachUnit) {
    kx70::test::TemporaryFolder folder;
    const std::string path = folder.Path() + "/kx70d.conf";
    // One unit with a class, one with none and one that leaves the key out. The last two must
    // differ: "none" is a choice, and leaving it out means the default.
    std::ofstream(path, std::ios::binary) << "[Unit soil]\nAddress=h1\nPercentClass=Moisture\n"
                                             "[Unit pump]\nAddress=h2\npercentclass=none\n"
                                             "[Unit plain]\nAddress=h3\n";
    const auto invocation = kx70::ParseCollectorCommandLine({"--config", path});
    ASSERT_TRUE(invocation.errors.empty());
    ASSERT_EQ(invocation.config.units.size(), 3u);
    // Kept in small letters, though the file writes "Moisture".
    EXPECT_EQ(invocation.config.units[0].percentClass, "moisture");
    // "none" is kept as an empty string, so code that uses the class must allow for an empty one.
    EXPECT_EQ(invocation.config.units[1].percentClass, "");
    // Leaving the key out gives humidity and not the empty string of the unit before.
    EXPECT_EQ(invocation.config.units[2].percentClass, "humidity");
}

TEST(CollectorCommandLine, UnitUrlAndAddressText) {
    const auto invocation = kx70::ParseCollectorCommandLine({"--unit", "a=[::1]:8080", "--unit", "b=127.0.0.70"});
    // Both units are read by position below, so a failed parse has to stop here.
    ASSERT_EQ(invocation.config.units.size(), 2u);
    // The URL carries the port and the fixed document path. The brackets have to stay around the
    // IPv6 address, or its colons could not be told from the one before the port.
    EXPECT_EQ(kx70::UnitDocumentUrl(invocation.config.units[0]), "http://[::1]:8080/temper.xml");
    // The address as it could be written after --unit again: brackets and a port other than 80 are
    // kept.
    EXPECT_EQ(kx70::UnitAddressText(invocation.config.units[0]), "[::1]:8080");
    // The default port is written out in the URL, although the command line gave none.
    EXPECT_EQ(kx70::UnitDocumentUrl(invocation.config.units[1]), "http://127.0.0.70:80/temper.xml");
    // The same unit as text goes without ":80". The two forms differ on purpose in this test, so
    // one cannot be made from the other by adding or cutting the path alone.
    EXPECT_EQ(kx70::UnitAddressText(invocation.config.units[1]), "127.0.0.70");
}

}  // namespace
