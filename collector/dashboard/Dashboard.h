#pragma once
// kx70d's dashboard: the overview at / (linking the metrics where they are served), a page
// per unit at /unit?name=NAME, their scripts and styles, the chart library (Debian's
// libjs-dygraphs, read from where the package puts it) and the JSON API they are built on.
// Every answer carries a Content-Security-Policy that lets in no inline script and no other
// site, and nosniff.
//
// History comes from the daily logs through a HistoryStore; only configured units are
// answered (a removed unit's logs stay on disk, unread).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "collector/model/OwnHealth.h"
#include "collector/model/SnapshotSource.h"
#include "collector/dashboard/ApiQuery.h"
#include "collector/history/HistoryStore.h"
#include "collector/web/MetricsServer.h"

namespace kx70 {

inline constexpr const char* kChartLibraryFolder = "/usr/share/javascript/dygraphs";

// The overview's page, its link to the metrics pointing at metricsPath.
std::string OverviewPage(std::string_view metricsPath);

class Dashboard {
public:
    struct Settings {
        std::string logFolder;  // empty: no history kept
        std::size_t historyCacheBytes = 32u << 20;
        std::string chartLibraryFolder = kChartLibraryFolder;
        // The MQTT output's state, as the status page shows it; the process's own by default.
        std::function<std::optional<MqttHealth>()> mqttHealth = [] { return OwnHealthBoard::Process().Read().mqtt; };
        // Where the overview's link to the metrics points: --web.telemetry-path.
        std::string telemetryPath = "/metrics";
        std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    };
    // The fleet's units JSON is made at most once in this long, however many dashboards poll
    // and however often the snapshot changes. Each answer says in its kNextAnswerHeader how
    // many milliseconds on a newer one can be made, and the overview asks again then: a change
    // reaches it within this, the snapshot's 100 ms and the way there.
    static constexpr std::chrono::milliseconds kUnitsRefresh{750};
    static constexpr const char* kNextAnswerHeader = "KX70-Next-Answer-In";
    Dashboard(SnapshotSource source, Settings settings);
    ~Dashboard();

    // Serves the dashboard's pages and API on the endpoint, its / among them; they are
    // answered on the endpoint's threads, many at once, while the dashboard lives.
    void ServeOn(MetricsServer& server);

    // /api/v1/units: every unit, or the one its unit parameter names, with MQTT's state.
    RouteAnswer Units(const RouteRequest& request);

private:
    // The range a history or export asks for, or the answer that refuses it.
    std::variant<RangeQuery, RouteAnswer> rangeOf(const RouteRequest& request, bool takesPoints) const;
    RouteAnswer history(const RouteRequest& request);
    RouteAnswer csvExport(const RouteRequest& request);
    RouteAnswer chartLibrary(std::string_view file) const;
    std::shared_ptr<const CollectorSnapshot> snapshot() const;
    // The units' JSON of a snapshot and an MQTT state, its gzip and its tag, made once however
    // many dashboards ask, and again for a newer snapshot once it is kUnitsRefresh old (at once
    // for a change of MQTT's state).
    struct UnitsText {
        std::chrono::steady_clock::time_point made;
        std::string mqtt;
        std::string tag;
        std::string json;
        std::shared_ptr<const std::string> gzipped;
    };
    std::shared_ptr<const UnitsText> unitsJson(const std::shared_ptr<const CollectorSnapshot>& snapshot,
                                               std::string mqtt);

    SnapshotSource source_;
    Settings settings_;
    std::unique_ptr<HistoryStore> history_;
    std::mutex unitsMutex_;
    std::shared_ptr<const UnitsText> units_;
};

}  // namespace kx70
