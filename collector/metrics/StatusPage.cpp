/*
 * Builds the HTML status page as one string, appended to in page order by small helpers that share
 * the output. Names, addresses, error texts and other strings from the snapshot or the health data
 * go through AppendHtmlText, which keeps them from being read as markup; new fields of that kind
 * must do the same. Times go through UtcTimeText, where 0 stands for something that has not
 * happened.
 */
#include "collector/metrics/StatusPage.h"

#include <ctime>

#include "collector/metrics/MetricsExposition.h"
#include "core/Utf8Text.h"

namespace kx70 {
namespace {

// The refresh tag makes the browser load the page again every 10 seconds. The body and html
// elements opened here are closed at the end of RenderStatusPage.
constexpr std::string_view kPageStart =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"refresh\" content=\"10\">\n"
    "<title>kx70d</title>\n"
    "<style>\n"
    "body{font-family:sans-serif;margin:1.5em}\n"
    "table{border-collapse:collapse}\n"
    "th,td{border:1px solid #ccc;padding:.3em .6em;text-align:left;vertical-align:top}\n"
    ".up{color:#060;font-weight:bold}.down{color:#a00;font-weight:bold}.past{color:#777}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>kx70d</h1>\n";

// The six headings must match, in number and order, the cells AppendUnitRow writes.
constexpr std::string_view kTableHead =
    "<table>\n"
    "<tr><th>Unit</th><th>Address</th><th>State</th><th>Last good read</th><th>Last error</th>"
    "<th>Sensors</th></tr>\n";

void AppendSensorList(std::string& out, const UnitSnapshot& unit) {
    // A unit that is down shows an empty cell even if its snapshot still holds sensors, so old
    // readings do not pass for current ones.
    if (!unit.up || unit.sensors.empty()) return;
    out += "<ul>";
    for (const SensorValue& sensor : unit.sensors) {
        out += "<li>";
        AppendHtmlText(out, sensor.name);
        out += ": ";
        AppendSampleValue(out, sensor.value);
        out += ' ';
        AppendHtmlText(out, sensor.suffix);
        out += "</li>";
    }
    out += "</ul>";
}

// The last failed read: when it ended and what went wrong. Once the unit reads again the
// error is history, and says so.
void AppendLastError(std::string& out, const UnitSnapshot& unit) {
    // 0 means no failed read so far. Each branch opens the cell in its own way, and the one
    // closing tag after them serves all.
    if (unit.lastErrorUnixMs == 0) {
        out += "<td>";
    } else {
        out += unit.up ? "<td class=\"past\">earlier, at " : "<td>at ";
        out += UtcTimeText(unit.lastErrorUnixMs);
        out += ": ";
        AppendHtmlText(out, unit.lastError);
    }
    out += "</td>";
}

// AppendLastError writes its own td tags, so the cell before it is closed first and the next one
// opened after it.
void AppendUnitRow(std::string& out, const UnitSnapshot& unit) {
    out += "<tr><td>";
    AppendHtmlText(out, unit.name);
    out += "</td><td>";
    AppendHtmlText(out, unit.address);
    out += unit.up ? "</td><td class=\"up\">up</td><td>" : "</td><td class=\"down\">down</td><td>";
    out += UtcTimeText(unit.lastGoodReadUnixMs);
    out += "</td>";
    AppendLastError(out, unit);
    out += "<td>";
    AppendSensorList(out, unit);
    out += "</td></tr>\n";
}

}  // namespace

// Escapes the five characters that matter in HTML text and in quoted attributes, so the result
// also fits inside href="...". AppendVisibleUtf8 walks the bytes and calls the lambda to append
// them. All five are ASCII and cannot occur inside a multi-byte UTF-8 sequence, so testing single
// bytes is enough.
void AppendHtmlText(std::string& out, std::string_view bytes) {
    AppendVisibleUtf8(out, bytes, [](std::string& text, char byte) {
        switch (byte) {
        case '&':
            text += "&amp;";
            break;
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        case '"':
            text += "&quot;";
            break;
        case '\'':
            text += "&#39;";
            break;
        default:
            text += byte;
        }
    });
}

std::string UtcTimeText(std::int64_t unixMs) {
    if (unixMs == 0) return "never";
    // Whole seconds are enough here: 1999 ms gives 1 and prints as "1970-01-01 00:00:01 UTC".
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm utc{};
    // gmtime_r fails when the year does not fit its int field; such a time also reads "never".
    if (gmtime_r(&seconds, &utc) == nullptr) return "never";
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return std::string(text, length);
}

namespace {

// The last problem appears only while the connection is down, and only if one was recorded; the
// message counts follow in both states.
void AppendMqttLine(std::string& out, const MqttHealth& mqtt) {
    out += "<p>MQTT: ";
    if (mqtt.connected) {
        out += "connected to ";
        AppendHtmlText(out, mqtt.broker);
        out += " as ";
        AppendHtmlText(out, mqtt.clientId);
    } else {
        out += "<strong>not connected</strong> to ";
        AppendHtmlText(out, mqtt.broker);
        if (!mqtt.lastProblem.empty()) {
            out += " (";
            AppendHtmlText(out, mqtt.lastProblem);
            out += ", " + UtcTimeText(mqtt.lastConnectFailureUnixMs) + ")";
        }
    }
    out += "; " + std::to_string(mqtt.messagesSent) + " messages taken by the broker, " +
           std::to_string(mqtt.messagesFailed) + " failed.</p>\n";
}

}  // namespace

std::string RenderStatusPage(const CollectorSnapshot& snapshot, const OwnHealth& own, std::string_view metricsPath) {
    std::string out(kPageStart);
    // Counted in a pass of its own because the summary line comes before the table.
    std::size_t up = 0;
    for (const UnitSnapshot& unit : snapshot.units) up += unit.up ? 1 : 0;
    out += "<p>" + std::to_string(up) + " of " + std::to_string(snapshot.units.size()) + " units up at " +
           UtcTimeText(snapshot.takenUnixMs) + ". Prometheus reads <a href=\"";
    AppendHtmlText(out, metricsPath);
    out += "\">";
    AppendHtmlText(out, metricsPath);
    out += "</a>.</p>\n";
    // With a single shard the line would say nothing new. Otherwise it explains why fewer units
    // are listed than are configured.
    if (snapshot.shard.count > 1)
        out += "<p>Shard " + std::to_string(snapshot.shard.index) + "/" + std::to_string(snapshot.shard.count) +
               ": this instance reads " + std::to_string(snapshot.units.size()) + " of the " +
               std::to_string(snapshot.unitsOfAllShards) + " configured units.</p>\n";
    // Without MQTT health there is no line at all, which differs from "not connected".
    if (own.mqtt) AppendMqttLine(out, *own.mqtt);
    out += kTableHead;
    for (const UnitSnapshot& unit : snapshot.units) AppendUnitRow(out, unit);
    out += "</table>\n</body>\n</html>\n";
    return out;
}

}  // namespace kx70
