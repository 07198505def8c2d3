/*
 * Turns the argument list into a CollectorInvocation: the action, the filled settings and the
 * problems found. ParseCollectorCommandLine looks for help and version first, then ReadFlags
 * collects the raw texts into a Flags, and ApplyFlags checks them and writes them to the config.
 * ApplyFlags reads the configuration file before it applies a flag, so later writes replace the
 * file's values and units from both sources are compared with each other. The helpers report by
 * returning a text, empty for success, and the texts end up in errors rather than being printed
 * here.
 */
#include "collector/config/CollectorCommandLine.h"

#include <QCommandLineParser>
#include <QStringList>
#include <optional>
#include <string_view>

#include "collector/config/ConfigFile.h"

namespace kx70 {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Raw option texts, not yet checked. The optionals tell an option that is absent from one given as
// empty: --log-folder "" must still override a folder set in the file.
struct Flags {
    std::optional<std::string> configFile;
    std::optional<std::string> listen;
    std::optional<std::string> logFolder;
    std::optional<std::string> interval;
    std::optional<std::string> webConfigFile;
    std::optional<std::string> telemetryPath;
    std::optional<std::string> spread;
    std::optional<std::string> shard;
    std::vector<std::string> units;
    bool checkOnly = false;
};

// The options that take a value, each read into one of Flags' fields. The first name is the
// one messages give.
struct ValueOption {
    QStringList names;
    // A pointer to member, so that one loop in ReadFlags can fill every field; a new option with a
    // single value needs a Flags field, a row in kValueOptions and its handling in ApplyFlags.
    std::optional<std::string> Flags::*field;
};

const ValueOption kValueOptions[] = {
    {{"config"}, &Flags::configFile},
    // --web.listen-address is the exporter toolkit's spelling, so operators' habits carry over.
    {{"listen", "web.listen-address"}, &Flags::listen},
    {{"log-folder"}, &Flags::logFolder},
    {{"interval"}, &Flags::interval},
    {{"web.config.file"}, &Flags::webConfigFile},
    {{"web.telemetry-path"}, &Flags::telemetryPath},
    {{"spread"}, &Flags::spread},
    {{"shard"}, &Flags::shard},
};
// Kept out of kValueOptions because it may be repeated, while ReadFlags refuses a second value for
// the options of that table.
const QString kUnitOption = "unit";
const QString kCheckOption = "check-config";

// Outside text is bytes: Latin-1 carries each byte through the parser as one character and
// back unchanged, whatever the locale.
QString FromBytes(std::string_view bytes) { return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())); }
// Lossless for text that came through FromBytes and for the ASCII option names; a character above
// U+00FF has no Latin-1 byte.
std::string ToBytes(const QString& text) { return text.toLatin1().toStdString(); }

std::string OptionName(const QString& name) { return "--" + ToBytes(name); }

// A path of its own: an absolute path of plain characters, none of the other routes.
std::string CheckTelemetryPath(std::string_view path) {
    // A path of exactly 256 characters passes, one of 257 is refused; the message leaves out the
    // path itself, which may be very long.
    constexpr std::size_t kLongest = 256;
    if (!path.starts_with('/')) return Quoted(path) + " does not start with /";
    if (path.size() > kLongest) return "longer than " + std::to_string(kLongest) + " characters";
    // Where char is signed, bytes from 0x80 up are negative and already caught by c <= ' '; the
    // cast catches them where char is unsigned. '?' and '#' would end the path in a URL, and '%'
    // would start an escape.
    for (const char c : path)
        if (c <= ' ' || c == 0x7f || c == '?' || c == '#' || c == '%' || static_cast<unsigned char>(c) >= 0x80)
            return Quoted(path) + " holds a character a path cannot carry plainly";
    // Whole paths are compared, so "/probe" is refused while "/probes" stays free.
    for (const std::string_view taken : {"/probe", "/-/healthy", "/-/ready"})
        if (path == taken) return Quoted(path) + " is served otherwise";
    // The dashboard's pages, its API and its assets.
    for (const std::string_view page : {"/", "/status", "/unit"})
        if (path == page) return Quoted(path) + " is a page of the dashboard";
    // Prefixes with their closing slash: "/api/units" is refused, "/apis" is not.
    for (const std::string_view folder : {"/api/", "/assets/"})
        if (path.starts_with(folder))
            return Quoted(path) + " lies in the dashboard's " + std::string(folder) + " paths";
    return {};
}

// Expects the name with its dashes and without "=value", as RefusalOf cuts it; each alias counts,
// so "--web.listen-address" is found as well as "--listen".
bool TakesValue(std::string_view name) {
    if (name == OptionName(kUnitOption)) return true;
    for (const ValueOption& option : kValueOptions)
        for (const QString& known : option.names)
            if (name == OptionName(known)) return true;
    return false;
}

// Why the parser refused args, in kx70d's words: what it found wrong is clear from where
// it stopped.
std::string RefusalOf(const QCommandLineParser& parser, const std::vector<std::string>& args) {
    // The arguments are walked again to quote the option as it was typed, dashes included.
    if (!parser.unknownOptionNames().isEmpty())
        for (std::size_t i = 0; i < args.size(); ++i) {
            // Without a '=' find gives npos and substr keeps the whole argument: "--interval=5"
            // becomes "--interval", and "--interval" stays as it is.
            const std::string_view name = std::string_view(args[i]).substr(0, args[i].find('='));
            if (TakesValue(name)) {
                // Equal sizes mean there was no '=', so the value is the next argument and is
                // skipped; otherwise a value starting with '-' would be named as the unknown
                // option. In "--log-folder -x --bogus" the message names "--bogus".
                if (name.size() == args[i].size()) ++i;  // the next one is its value
            } else if (name.starts_with("-") && name != OptionName(kCheckOption)) {
                return "unknown option " + Quoted(name);
            }
        }
    for (const std::string& arg : args)
        if (arg.starts_with(OptionName(kCheckOption) + "=")) return "option " + Quoted(OptionName(kCheckOption)) + " takes no value";
    // A value option in last place has nothing after it to take. With "--interval=5" last, the
    // text still holds its "=5", so TakesValue does not match it.
    if (!args.empty() && TakesValue(args.back())) return "option " + Quoted(args.back()) + " needs a value";
    // Whatever the cases above do not recognise is told in Qt's own words.
    return ToBytes(parser.errorText());
}

std::string ReadFlags(const std::vector<std::string>& args, Flags& flags) {
    QCommandLineParser parser;
    for (const ValueOption& option : kValueOptions) parser.addOption(QCommandLineOption(option.names, {}, "value"));
    parser.addOption(QCommandLineOption(kUnitOption, {}, "value"));
    parser.addOption(QCommandLineOption(kCheckOption));
    // parse() takes the first entry for the program's name and skips it; without this one the
    // first real argument would be lost.
    QStringList arguments{"kx70d"};
    for (const std::string& arg : args) arguments << FromBytes(arg);
    // parse() only returns false on an error, whereas process() would print a message and end the
    // program itself.
    if (!parser.parse(arguments)) return RefusalOf(parser, args);
    if (const QStringList stray = parser.positionalArguments(); !stray.isEmpty())
        return "unexpected argument " + Quoted(ToBytes(stray.front()));
    for (const ValueOption& option : kValueOptions) {
        // Looking up the first name also returns the values given under the aliases, so "--listen
        // A --web.listen-address B" yields two values and is refused as given twice.
        const QStringList values = parser.values(option.names.front());
        if (values.size() > 1) return "option " + Quoted(OptionName(option.names.front())) + " is given twice";
        // With no value the field stays unset, and ApplyFlags then leaves the setting of the file
        // or the default.
        if (!values.isEmpty()) flags.*option.field = ToBytes(values.front());
    }
    for (const QString& unit : parser.values(kUnitOption)) flags.units.push_back(ToBytes(unit));
    flags.checkOnly = parser.isSet(kCheckOption);
    return {};
}

std::string AddUnit(const std::string& text, CollectorConfig& config) {
    const std::string where = "--unit " + Quoted(text) + ": ";
    // The first '=' splits the text; a unit's name cannot hold one, so a later '=' belongs to the
    // address and is refused there.
    const auto equals = text.find('=');
    if (equals == std::string::npos) return where + "expected NAME=ADDRESS[:PORT]";
    UnitConfig unit;
    unit.name = text.substr(0, equals);
    unit.where = "--unit " + Quoted(text);
    if (std::string problem = CheckUnitName(unit.name); !problem.empty()) return where + problem;
    HostAndPort address;
    if (std::string problem = ParseHostAndPort(std::string_view(text).substr(equals + 1), address); !problem.empty())
        return where + problem;
    unit.host = address.host;
    unit.port = address.port.value_or(kDefaultUnitPort);
    // config.units already holds the file's units and the earlier --unit flags, so "Hall" in the
    // file and --unit hall=... collide here, and the message points to the first by its where.
    for (const UnitConfig& other : config.units)
        if (SameNameIgnoringCase(other.name, unit.name))
            return where + "unit " + Quoted(unit.name) + " is given twice (first at " + other.where + ")";
    config.units.push_back(std::move(unit));
    return {};
}

// Every problem of the file and the flags, so that one check shows them all.
std::vector<std::string> ApplyFlags(const Flags& flags, CollectorConfig& config) {
    std::vector<std::string> problems;
    const auto report = [&problems](std::string problem) {
        if (!problem.empty()) problems.push_back(std::move(problem));
    };
    // Must come first: the assignment replaces the whole list of problems, and the flags below
    // must overwrite what the file set.
    if (flags.configFile) problems = ReadConfigFile(*flags.configFile, config);
    if (flags.listen)
        if (std::string problem = ParseListen(*flags.listen, config.listenHost, config.listenPort); !problem.empty())
            report("--listen: " + problem);
    // An empty text is taken over too, which turns off the logs a file asked for.
    if (flags.logFolder) config.logFolder = *flags.logFolder;
    if (flags.interval)
        if (std::string problem = ParseInterval(*flags.interval, config.intervalSeconds); !problem.empty())
            report("--interval: " + problem);
    if (flags.webConfigFile) config.webConfigFile = *flags.webConfigFile;
    if (flags.telemetryPath) {
        // This check does not write the setting itself, unlike the Parse functions, so the path is
        // stored only after it passes.
        if (std::string problem = CheckTelemetryPath(*flags.telemetryPath); !problem.empty())
            report("--web.telemetry-path: " + problem);
        else
            config.telemetryPath = *flags.telemetryPath;
    }
    if (flags.spread)
        if (std::string problem = ParseSpread(*flags.spread, config.spread); !problem.empty()) report("--spread: " + problem);
    if (flags.shard)
        if (std::string problem = ParseShard(*flags.shard, config.shard); !problem.empty()) report("--shard: " + problem);
    // Runs after the file is read, so that AddUnit can compare names with the file's units. Each
    // bad unit adds its own problem and the loop goes on.
    for (const std::string& unit : flags.units) report(AddUnit(unit, config));
    // A file whose units all have problems has no unit either; that says nothing new.
    if (problems.empty() && config.units.empty() && config.probeAllow.empty())
        report("no unit to read: give --unit NAME=ADDRESS or a [Unit NAME] section in --config FILE, or ProbeAllow= "
               "in its [Collector] to serve /probe alone");
    // Last on purpose: duplicate names are found across all shards, and a shard that happens to
    // get no unit is not reported as a configuration without units.
    KeepOwnShard(config);
    return problems;
}

}  // namespace

// Help and version are searched for in every argument before any parsing, so they answer even when
// the rest of the line is wrong; the first of them to appear decides. The returned action stays
// Run when errors is filled without --check-config, so a caller has to look at errors before it
// starts anything.
CollectorInvocation ParseCollectorCommandLine(const std::vector<std::string>& args) {
    CollectorInvocation invocation;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            invocation.action = CollectorInvocation::Action::Help;
            return invocation;
        }
        if (arg == "--version") {
            invocation.action = CollectorInvocation::Action::Version;
            return invocation;
        }
    }
    Flags flags;
    // A command line that cannot be read is told alone: what follows it may mean anything.
    if (std::string problem = ReadFlags(args, flags); !problem.empty())
        invocation.errors.push_back(std::move(problem));
    else
        invocation.errors = ApplyFlags(flags, invocation.config);
    // ReadFlags sets checkOnly as its last step, so after a line it refused the action is still
    // Run and only errors tells of the failure.
    if (flags.checkOnly) invocation.action = CollectorInvocation::Action::CheckConfig;
    return invocation;
}

// The numbers in this text are typed by hand. They must follow the constants and defaults in
// CollectorConfig.h when those change: port 80, 9470, the interval of 2 and its limit 86400, and
// 64 characters for a name.
std::string CollectorUsage() {
    return "Usage: kx70d [OPTION]...\n"
           "Reads KX70 sensor units over HTTP, logs their readings and serves them to Prometheus\n"
           "and, when configured, publishes them to an MQTT broker.\n"
           "\n"
           "  --config FILE               read settings and units from FILE\n"
           "  --unit NAME=ADDRESS[:PORT]  read the unit at ADDRESS (IPv4, [IPv6] or host name;\n"
           "                              port 80 by default); repeatable\n"
           "  --listen ADDRESS:PORT       serve /metrics and / there (default 127.0.0.1:9470;\n"
           "                              :PORT for every interface); also spelled\n"
           "                              --web.listen-address\n"
           "  --log-folder DIR            log each unit's readings to DIR/NAME/KX70dYYYYMMDD.txt\n"
           "                              (default: no logs)\n"
           "  --interval SECONDS          seconds between reads (1-86400, default 2) of the\n"
           "                              units without an Interval of their own\n"
           "  --spread yes|no             spread the units' reads over the interval, each at a\n"
           "                              place of its own, or read them all at once (default no)\n"
           "  --web.config.file FILE      TLS and basic auth for the endpoint, from a web\n"
           "                              configuration file in the Prometheus exporter\n"
           "                              toolkit's format (default: neither)\n"
           "  --web.telemetry-path PATH   serve the metrics at PATH (default /metrics)\n"
           "  --shard K/N                 read only the units of shard K of N (0 <= K < N): N\n"
           "                              instances given the same units read each once\n"
           "  --check-config              check the settings, report and exit\n"
           "  --help                      show this help and exit\n"
           "  --version                   show the version and exit\n"
           "\n"
           "Flags win over the file. The file's layout:\n"
           "  [Collector]\n"
           "  Listen=127.0.0.1:9470\n"
           "  LogFolder=/var/lib/kx70d\n"
           "  Interval=2\n"
           "  DecimalSeparator=.\n"
           "  WebConfigFile=/etc/kx70/web.yml\n"
           "  KeepDays=DAYS          (delete daily logs older than DAYS; default: keep all)\n"
           "  Spread=no\n"
           "  Shard=K/N\n"
           "  ProbeAllow=CIDR[, CIDR]...   targets /probe may read (default none: /probe is off)\n"
           "  [Unit NAME]\n"
           "  Address=ADDRESS\n"
           "  Port=80\n"
           "  Interval=SECONDS\n"
           "  TemperatureScale=celsius     (or fahrenheit: the scale the unit writes)\n"
           "  PercentClass=humidity        (or moisture, battery, none: what its % readings are)\n"
           "  [MQTT]                       publish to an MQTT broker (optional)\n"
           "  Broker=mqtt://HOST[:PORT]    or mqtts:// for TLS\n"
           "  Username=NAME\n"
           "  PasswordFile=FILE            the password on its first line, mode 600 or 640\n"
           "  CAFile=FILE                  default: the system's CA store\n"
           "  TopicPrefix=kx70\n"
           "  Discovery=homeassistant      empty: no Home Assistant discovery\n"
           "  ClientId=kx70d-HOSTNAME\n"
           "  ConfigurationUrl=URL         the status page, as devices link to it\n"
           "\n"
           "Unit names hold 1-64 letters, digits, '-' and '_'.\n"
           "SIGTERM and SIGINT end kx70d after closing its logs; SIGHUP reopens the log files\n"
           "and reads the settings again (a file with a problem changes nothing).\n"
           "Exit status: 0 on success, 1 when the metrics address cannot be served, 2 for bad settings.\n";
}

}  // namespace kx70
