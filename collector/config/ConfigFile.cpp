/*
 * Turns the text of a settings file into a CollectorConfig and a list of refusals. ReadConfigFile
 * loads the file and passes its text to ReadConfigText, which runs one ConfigReader over it. The
 * reader is a state machine: a section line closes the section before it and opens its own, and a
 * key line is judged by the section then open. Collector and MQTT values go into the caller's
 * config as they are read, while a unit is gathered aside and added when its section closes.
 * config can be partly filled when problems come back, so callers look at those first.
 */
#include "collector/config/ConfigFile.h"

#include <unordered_map>
#include <utility>

#include "core/AsciiCase.h"
#include "platform/IniText.h"
#include "platform/SmallFile.h"

namespace kx70 {

namespace {

constexpr std::string_view kCollectorSection = "Collector";
constexpr std::string_view kMqttSection = "MQTT";
constexpr std::string_view kUnitSectionWord = "Unit";

// Makes the key for unitNamesSeen_, so that "Hall" and "hall" meet in one map entry.
std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLower(c);
    return lower;
}

// Unknown: a refused section, whose keys are skipped.
enum class SectionKind { None, Unknown, Collector, Mqtt, Unit };

// Reads the file's lines in order, keeping what a check needs of the section they stand in.
class ConfigReader {
public:
    // Both references are kept, so path and config must outlive the reader; ReadConfigText uses it
    // up within one expression.
    ConfigReader(const std::string& path, CollectorConfig& config) : path_(path), config_(config) {}

    // Every problem of the file, in line order. A line's problem does not hide the next ones:
    // an operator fixes the whole file in one go.
    std::vector<std::string> Read(std::string_view content) {
        for (const IniEntry& entry : ListIniEntries(content)) {
            switch (entry.kind) {
                case IniEntry::Kind::Section:
                    // Closing comes first because openSection overwrites sectionLine_, the unit
                    // and its flags, which closeSection still needs for the section that ends.
                    report(closeSection());
                    report(openSection(entry));
                    break;
                case IniEntry::Kind::Key:
                    report(takeKey(entry));
                    break;
                case IniEntry::Kind::Other:
                    report(at(entry.lineNumber) + "\"" + std::string(entry.text) +
                           "\": not a [section], key=value or ; comment line");
                    break;
            }
        }
        // No section line follows the last section, so it is closed here; without this the file's
        // last unit would never reach config_.units.
        report(closeSection());
        // Moves the list out, so a reader serves for one Read.
        return std::move(problems_);
    }

private:
    std::string at(int line) const { return path_ + ":" + std::to_string(line) + ": "; }

    // An empty string means no problem throughout this class, so every step's result can be passed
    // in unconditionally.
    void report(std::string problem) {
        if (!problem.empty()) problems_.push_back(std::move(problem));
    }

    std::string openSection(const IniEntry& entry) {
        // Keys are unique within a section, not within the file: each unit may have an Interval of
        // its own.
        seenKeys_.clear();
        sectionLine_ = entry.lineNumber;
        section_ = SectionKind::Unknown;  // until its name is known
        const std::string_view name = entry.name;
        if (SameNameIgnoringCase(name, kCollectorSection)) {
            // A second [Collector] is refused, and its keys are checked all the same.
            section_ = SectionKind::Collector;
            if (collectorLine_ != 0)
                return at(entry.lineNumber) + "[" + std::string(name) + "]: given twice (first at line " +
                       std::to_string(collectorLine_) + ")";
            collectorLine_ = entry.lineNumber;
            return {};
        }
        if (SameNameIgnoringCase(name, kMqttSection)) {
            // A second [MQTT] is refused, and its keys are checked all the same.
            section_ = SectionKind::Mqtt;
            if (mqttLine_ != 0)
                return at(entry.lineNumber) + "[" + std::string(name) + "]: given twice (first at line " +
                       std::to_string(mqttLine_) + ")";
            mqttLine_ = entry.lineNumber;
            mqttRefused_ = false;
            // The settings exist from the section line on, before any key is read. keyProblem
            // dereferences config_.mqtt for every key of this section and relies on that.
            config_.mqtt.emplace();
            config_.mqtt->where = path_ + ":" + std::to_string(entry.lineNumber);
            return {};
        }
        // The first word decides the kind. "Unit hall" has its blank at 4, which gives the word
        // "Unit" and, past the run of blanks, the name "hall". A bare "Unit" has no blank: the
        // whole text is the word, and the empty name goes to CheckUnitName.
        const std::size_t blank = name.find_first_of(" \t");
        if (SameNameIgnoringCase(name.substr(0, blank), kUnitSectionWord)) {
            const std::string_view unitName =
                blank == std::string_view::npos ? std::string_view() : name.substr(name.find_first_not_of(" \t", blank));
            // A unit with a bad name still has its keys checked; it is never added.
            section_ = SectionKind::Unit;
            // Starts from a fresh unit, so that no key of the previous section carries over into
            // this one.
            unit_ = UnitConfig{};
            unit_.name = std::string(unitName);
            unit_.where = path_ + ":" + std::to_string(entry.lineNumber);
            addressGiven_ = false;
            unitRefused_ = false;
            std::string problem = CheckUnitName(unitName);
            if (problem.empty()) {
                // A name is taken by its first section, whether or not that one has problems.
                const auto [first, fresh] = unitNamesSeen_.try_emplace(LowerCase(unitName), unit_.where);
                if (!fresh) problem = "unit \"" + unit_.name + "\" is given twice (first at " + first->second + ")";
            }
            if (!problem.empty()) {
                unitRefused_ = true;
                return at(entry.lineNumber) + "[" + std::string(name) + "]: " + problem;
            }
            return {};
        }
        return at(entry.lineNumber) + "[" + std::string(name) +
               "]: unknown section (known: [Collector], [MQTT] and [Unit NAME])";
    }

    // Puts the line and key name before keyProblem's reason and marks the section as refused.
    // closeSection reads the mark later: a refused unit is not added, and a refused [MQTT] is not
    // checked for completeness. [Collector] has no such mark, so its good values stay in config_
    // beside the problems.
    std::string takeKey(const IniEntry& entry) {
        if (section_ == SectionKind::Unknown) return {};  // the section was refused already
        const std::string problem = keyProblem(entry);
        if (problem.empty()) return {};
        if (section_ == SectionKind::Unit) unitRefused_ = true;
        if (section_ == SectionKind::Mqtt) mqttRefused_ = true;
        return at(entry.lineNumber) + std::string(entry.name) + ": " + problem;
    }

    std::string keyProblem(const IniEntry& entry) {
        if (section_ == SectionKind::None) return "key outside any section";
        for (const auto& [key, line] : seenKeys_)
            if (SameNameIgnoringCase(key, entry.name))
                return "given twice in this section (first at line " + std::to_string(line) + ")";
        // Recorded before the value is checked, so a key with a bad value still counts as given
        // and its repeat is refused too.
        seenKeys_.emplace_back(entry.name, entry.lineNumber);
        switch (section_) {
            case SectionKind::Collector:
                return collectorKey(entry);
            case SectionKind::Mqtt:
                return TakeMqttKey(entry.name, entry.value, path_, *config_.mqtt);
            // Unit is the one kind left here: None returned above, and takeKey stops Unknown
            // before the call.
            default:
                return unitKey(entry);
        }
    }

    // Hands each value to its parser together with the field it fills. A key that is absent leaves
    // its field as the caller's config came in.
    std::string collectorKey(const IniEntry& entry) {
        const std::string_view key = entry.name;
        const std::string_view value = entry.value;
        if (SameNameIgnoringCase(key, "Listen")) return ParseListen(value, config_.listenHost, config_.listenPort);
        if (SameNameIgnoringCase(key, "LogFolder")) {
            config_.logFolder = std::string(value);
            return {};
        }
        if (SameNameIgnoringCase(key, "Interval")) return ParseInterval(value, config_.intervalSeconds);
        if (SameNameIgnoringCase(key, "DecimalSeparator")) return ParseDecimalSeparator(value, config_.decimalSeparator);
        if (SameNameIgnoringCase(key, "WebConfigFile")) {
            config_.webConfigFile = std::string(value);
            return {};
        }
        if (SameNameIgnoringCase(key, "KeepDays")) return ParseKeepDays(value, config_.keepDays);
        if (SameNameIgnoringCase(key, "Spread")) return ParseSpread(value, config_.spread);
        if (SameNameIgnoringCase(key, "Shard")) return ParseShard(value, config_.shard);
        if (SameNameIgnoringCase(key, "ProbeAllow")) return ParseAddressRanges(value, config_.probeAllow);
        return "unknown key in [Collector] (known: Listen, LogFolder, Interval, DecimalSeparator, WebConfigFile, "
               "KeepDays, Spread, Shard, ProbeAllow)";
    }

    std::string unitKey(const IniEntry& entry) {
        const std::string_view key = entry.name;
        const std::string_view value = entry.value;
        if (SameNameIgnoringCase(key, "Address")) {
            addressGiven_ = true;  // a bad one is not missing too
            HostAndPort parsed;
            if (std::string problem = ParseHostAndPort(value, parsed); !problem.empty()) return problem;
            // The port may come from either key, but from one of them only. After Port=80,
            // Address=hall:81 is refused, while Address=hall is taken and port 80 stays.
            if (parsed.port && portLine_ != 0) return portTwice();
            unit_.host = parsed.host;
            if (parsed.port) {
                unit_.port = *parsed.port;
                portLine_ = entry.lineNumber;
            }
            return {};
        }
        if (SameNameIgnoringCase(key, "Port")) {
            if (portLine_ != 0) return portTwice();
            // Set before the value is parsed, so after a bad Port a port in Address is still told
            // as the second one.
            portLine_ = entry.lineNumber;
            return ParsePort(value, unit_.port);
        }
        if (SameNameIgnoringCase(key, "Interval")) {
            // Parsed into a local, so that unit_.intervalSeconds is set from a good value only.
            int seconds = 0;
            if (std::string problem = ParseInterval(value, seconds); !problem.empty()) return problem;
            unit_.intervalSeconds = seconds;
            return {};
        }
        if (SameNameIgnoringCase(key, "TemperatureScale")) return ParseTemperatureScale(value, unit_.temperatureScale);
        if (SameNameIgnoringCase(key, "PercentClass")) return ParsePercentClass(value, unit_.percentClass);
        return "unknown key in [Unit " + unit_.name + "] (known: Address, Port, Interval, TemperatureScale, PercentClass)";
    }

    std::string portTwice() const {
        return "the port is given twice, in Address and in Port (first at line " + std::to_string(portLine_) + ")";
    }

    // Ends the section being read: the [MQTT] section must be whole, a unit section must have
    // an address. A unit with a problem is left out.
    std::string closeSection() {
        // Leaves the reader outside any section until openSection sets the next kind. At the
        // file's first section line the kind is still None, so there is nothing to judge and the
        // result is empty.
        const SectionKind closing = std::exchange(section_, SectionKind::None);
        // A section whose keys had problems is not judged whole: its bad key was told already.
        if (closing == SectionKind::Mqtt && config_.mqtt && !mqttRefused_)
            if (std::string problem = CheckMqttSection(*config_.mqtt); !problem.empty())
                return at(mqttLine_) + "[MQTT]: " + problem;
        if (closing != SectionKind::Unit) return {};
        // Unit keys set portLine_ and openSection does not clear it, so without this line the next
        // unit's port would be refused as a repeat.
        portLine_ = 0;
        // Checked even when the unit is refused already, so a missing Address is told along with
        // its other problems.
        if (!addressGiven_) return at(sectionLine_) + "[Unit " + unit_.name + "]: Address missing";
        if (!unitRefused_) config_.units.push_back(unit_);
        return {};
    }

    const std::string& path_;
    CollectorConfig& config_;
    SectionKind section_ = SectionKind::None;
    // Where the open section began: a missing Address has no line of its own to name.
    int sectionLine_ = 0;
    int collectorLine_ = 0;
    int mqttLine_ = 0;
    int portLine_ = 0;
    bool addressGiven_ = false;
    bool unitRefused_ = false;
    bool mqttRefused_ = false;
    UnitConfig unit_;
    std::unordered_map<std::string, std::string> unitNamesSeen_;  // lower-case name, where
    std::vector<std::pair<std::string_view, int>> seenKeys_;
    std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> ReadConfigText(const std::string& path, std::string_view content, CollectorConfig& config) {
    return ConfigReader(path, config).Read(content);
}

std::vector<std::string> ReadConfigFile(const std::string& path, CollectorConfig& config) {
    std::string content;
    // A file that cannot be read gives this one problem, without a line number, and config stays
    // untouched.
    if (std::string problem = ReadSmallFile(path, kMaxConfigFileBytes, content); !problem.empty())
        return {path + ": " + problem};
    return ReadConfigText(path, content, config);
}

}  // namespace kx70
