/*
 * Turns INI text into a CollectorConfig and stops at the first problem. Entries are taken in file
 * order: a section header closes the unit before it and opens the next section, and a key goes to
 * whichever section is open. A unit is gathered in unit_ and joins the configuration only when its
 * section closes, with an address and a name no other unit has. Problems travel back as text,
 * empty meaning success, and gain the path and line on the way out. After a problem the
 * configuration keeps what earlier lines set, so the caller must not take it for a complete one.
 */
#include "collector/ConfigFile.h"

#include "collector/SmallFile.h"
#include "platform/IniText.h"

namespace kx70 {

namespace {

constexpr std::string_view kCollectorSection = "Collector";
constexpr std::string_view kUnitSectionWord = "Unit";

// None holds until the first header, and keys are refused while it does.
enum class SectionKind { None, Collector, Unit };

// Reads the file's lines in order, keeping what a check needs of the section they stand in.
class ConfigReader {
public:
    ConfigReader(const std::string& path, CollectorConfig& config) : path_(path), config_(config) {}

    std::string Read(std::string_view content) {
        for (const IniEntry& entry : ListIniEntries(content)) {
            std::string problem;
            switch (entry.kind) {
                case IniEntry::Kind::Section:
                    // Must come before openSection, which overwrites unit_ and sectionLine_;
                    // closeUnit still needs both for the unit that ends here.
                    problem = closeUnit();
                    if (problem.empty()) problem = openSection(entry);
                    break;
                case IniEntry::Kind::Key:
                    problem = takeKey(entry);
                    break;
                case IniEntry::Kind::Other:
                    problem = at(entry.lineNumber) + "\"" + std::string(entry.text) +
                              "\": not a [section], key=value or ; comment line";
                    break;
            }
            if (!problem.empty()) return problem;
        }
        // No header follows the last unit, so the end of the text closes it. Without this it would
        // be neither checked nor added.
        return closeUnit();
    }

private:
    std::string at(int line) const { return path_ + ":" + std::to_string(line) + ": "; }

    std::string openSection(const IniEntry& entry) {
        // The same key may appear again in another section; duplicates count only within one.
        seenKeys_.clear();
        sectionLine_ = entry.lineNumber;
        const std::string_view name = entry.name;
        if (SameNameIgnoringCase(name, kCollectorSection)) {
            // 0 stands for "not seen yet". [Collector] may stand before, between or after the
            // units, but only once.
            if (collectorLine_ != 0)
                return at(entry.lineNumber) + "[" + std::string(name) + "]: given twice (first at line " +
                       std::to_string(collectorLine_) + ")";
            collectorLine_ = entry.lineNumber;
            section_ = SectionKind::Collector;
            return {};
        }
        // Splits at the first blank: "Unit boiler 2" gives the word "Unit" and the name "boiler
        // 2", inner blanks kept. A bare "Unit" has no blank, so an empty name goes to
        // CheckUnitName.
        const std::size_t blank = name.find_first_of(" \t");
        if (SameNameIgnoringCase(name.substr(0, blank), kUnitSectionWord)) {
            const std::string_view unitName =
                blank == std::string_view::npos ? std::string_view() : name.substr(name.find_first_not_of(" \t", blank));
            if (std::string problem = CheckUnitName(unitName); !problem.empty())
                return at(entry.lineNumber) + "[" + std::string(name) + "]: " + problem;
            section_ = SectionKind::Unit;
            // Starts from defaults, so that a port or interval of the unit before does not carry
            // over. portLine_ was already reset by closeUnit.
            unit_ = UnitConfig{};
            unit_.name = std::string(unitName);
            unit_.where = path_ + ":" + std::to_string(entry.lineNumber);
            addressGiven_ = false;
            return {};
        }
        return at(entry.lineNumber) + "[" + std::string(name) +
               "]: unknown section (known: [Collector] and [Unit NAME])";
    }

    // Checks the place and repetition of a key before its meaning, so a second "interval" after
    // "Interval" is reported as a duplicate whatever its value. The key handlers return a bare
    // problem, and the position is put in front of it here.
    std::string takeKey(const IniEntry& entry) {
        const std::string where = at(entry.lineNumber) + std::string(entry.name) + ": ";
        if (section_ == SectionKind::None) return where + "key outside any section";
        for (const auto& [key, line] : seenKeys_)
            if (SameNameIgnoringCase(key, entry.name))
                return where + "given twice in this section (first at line " + std::to_string(line) + ")";
        seenKeys_.emplace_back(entry.name, entry.lineNumber);
        const std::string problem = section_ == SectionKind::Collector ? collectorKey(entry) : unitKey(entry);
        return problem.empty() ? problem : where + problem;
    }

    // The parsers write straight into config_. A key that is absent leaves the value the caller's
    // config came with.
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
        if (SameNameIgnoringCase(key, "Shard")) return ParseShard(value, config_.shard);
        if (SameNameIgnoringCase(key, "ProbeAllow")) return ParseAddressRanges(value, config_.probeAllow);
        return "unknown key in [Collector] (known: Listen, LogFolder, Interval, DecimalSeparator, Shard, ProbeAllow)";
    }

    std::string unitKey(const IniEntry& entry) {
        const std::string_view key = entry.name;
        const std::string_view value = entry.value;
        if (SameNameIgnoringCase(key, "Address")) {
            HostAndPort parsed;
            if (std::string problem = ParseHostAndPort(value, parsed); !problem.empty()) return problem;
            if (parsed.port && portLine_ != 0) return portTwice();
            unit_.host = parsed.host;
            if (parsed.port) {
                unit_.port = *parsed.port;
                portLine_ = entry.lineNumber;
            }
            addressGiven_ = true;
            return {};
        }
        if (SameNameIgnoringCase(key, "Port")) {
            if (portLine_ != 0) return portTwice();
            // Set before the value is parsed; a bad port ends the whole reading anyway, so the
            // mark cannot mislead a later line.
            portLine_ = entry.lineNumber;
            return ParsePort(value, unit_.port);
        }
        if (SameNameIgnoringCase(key, "Interval")) {
            int seconds = 0;
            if (std::string problem = ParseInterval(value, seconds); !problem.empty()) return problem;
            unit_.intervalSeconds = seconds;
            return {};
        }
        return "unknown key in [Unit " + unit_.name + "] (known: Address, Port, Interval)";
    }

    std::string portTwice() const {
        return "the port is given twice, in Address and in Port (first at line " + std::to_string(portLine_) + ")";
    }

    // Ends the unit section being read, if any: it must have an address and a name of its own.
    std::string closeUnit() {
        // Called at each header and at the end of the text, so it must do nothing when no unit is
        // open.
        if (section_ != SectionKind::Unit) return {};
        section_ = SectionKind::None;
        portLine_ = 0;
        // What is missing has no line of its own, so the message points at the section's header.
        if (!addressGiven_) return at(sectionLine_) + "[Unit " + unit_.name + "]: Address missing";
        // Names are compared without case: [Unit Pump] and [Unit pump] clash. The where text of
        // the earlier unit tells the user the place of the first one.
        for (const UnitConfig& other : config_.units)
            if (SameNameIgnoringCase(other.name, unit_.name))
                return at(sectionLine_) + "[Unit " + unit_.name + "]: unit \"" + unit_.name +
                       "\" is given twice (first at " + other.where + ")";
        config_.units.push_back(unit_);
        return {};
    }

    // Both are references to the caller's objects, so a reader must not outlive the call that made
    // it.
    const std::string& path_;
    CollectorConfig& config_;
    SectionKind section_ = SectionKind::None;
    int sectionLine_ = 0;
    int collectorLine_ = 0;
    int portLine_ = 0;
    bool addressGiven_ = false;
    UnitConfig unit_;
    // Holds views, not copies. The names stay valid because the content and the entry list both
    // last as long as the loop in Read.
    std::vector<std::pair<std::string_view, int>> seenKeys_;
};

}  // namespace

std::string ReadConfigText(const std::string& path, std::string_view content, CollectorConfig& config) {
    return ConfigReader(path, config).Read(content);
}

std::string ReadConfigFile(const std::string& path, CollectorConfig& config) {
    std::string content;
    // A failure to read has no line number, so only the path is put in front; problems from
    // ReadConfigText already carry both.
    if (std::string problem = ReadSmallFile(path, kMaxConfigFileBytes, content); !problem.empty())
        return path + ": " + problem;
    return ReadConfigText(path, content, config);
}

}  // namespace kx70
