/*
 * Answers the dashboard's requests: its pages, the chart library, and the units, history and
 * export calls of the API. ServeOn registers the handlers, and each of them builds a RouteAnswer
 * through Page, so all carry the same security headers. Live values come from a snapshot taken
 * once per request and held until the answer is built; past values come from the log folder. The
 * fleet's units text is the state that requests share: it is kept with its gzip form and ETag
 * under unitsMutex_, so that many polling pages cost one build.
 */
#include "collector/dashboard/Dashboard.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <variant>

#include "collector/dashboard/ApiJson.h"
#include "collector/dashboard/ApiQuery.h"
#include "collector/dashboard/DashboardAssets.h"
#include "collector/history/CsvExport.h"
#include "collector/metrics/StatusPage.h"
#include "collector/web/GzipEncoding.h"

namespace kx70 {
namespace {

// The hash lets in the one style attribute dygraphs 2.2 sets by its text, and no other inline style.
constexpr std::string_view kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-hashes' 'sha256-MJyOH6fkfzWPCLv2CfAAYjOtxkqoLBYZsmiMyy1D4sc='; "
    "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
constexpr std::string_view kJson = "application/json";

// The policy and nosniff headers are set for every status, errors and 304 included. Answers are
// not stored by the browser unless the caller passes another cache rule.
RouteAnswer Page(unsigned status, std::string_view contentType, std::string body, std::string_view cache = "no-store") {
    RouteAnswer answer;
    answer.status = status;
    answer.contentType = contentType;
    answer.body = std::move(body);
    answer.headers = {{"Content-Security-Policy", std::string(kSecurityPolicy)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", std::string(cache)}};
    return answer;
}

// Reasons can repeat text from the request, such as a path or a unit name. Sent as text/plain with
// nosniff, that text is not rendered as HTML.
RouteAnswer Problem(unsigned status, const std::string& reason) {
    return Page(status, "text/plain; charset=utf-8", reason + "\n");
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Names must match exactly here, case included. The pointer leads into the snapshot, so the caller
// has to keep the snapshot alive while using it.
const UnitSnapshot* FindUnit(const CollectorSnapshot& snapshot, std::string_view name) {
    for (const UnitSnapshot& unit : snapshot.units)
        if (unit.name == name) return &unit;
    return nullptr;
}

}  // namespace

std::string OverviewPage(std::string_view metricsPath) {
    // index.html links the default place; the link is put where the metrics are.
    constexpr std::string_view kDefaultLink = "href=\"/metrics\"";
    for (const DashboardAsset& asset : DashboardAssets()) {
        if (asset.path != "/") continue;
        std::string page(asset.body);
        std::string link = "href=\"";
        AppendHtmlText(link, metricsPath);
        link += '"';
        // Replaces the first such link. The page must contain it: replace throws std::out_of_range
        // when find returns npos.
        return page.replace(page.find(kDefaultLink), kDefaultLink.size(), link);
    }
    return {};
}

Dashboard::Dashboard(SnapshotSource source, Settings settings)
    : source_(std::move(source)), settings_(std::move(settings)) {
    // Without a log folder history_ stays null, and rangeOf turns history and export requests away
    // before anything uses it.
    if (!settings_.logFolder.empty())
        history_ = std::make_unique<HistoryStore>(settings_.logFolder, settings_.historyCacheBytes);
}

Dashboard::~Dashboard() = default;

std::shared_ptr<const CollectorSnapshot> Dashboard::snapshot() const {
    static const auto kNoUnits = std::make_shared<const CollectorSnapshot>();
    // Both a missing source and a source with nothing to give yet end in the shared empty
    // snapshot, so callers never get null.
    std::shared_ptr<const CollectorSnapshot> taken = source_ ? source_() : nullptr;
    return taken ? taken : kNoUnits;
}

std::shared_ptr<const Dashboard::UnitsText> Dashboard::unitsJson(const std::shared_ptr<const CollectorSnapshot>& taken,
                                                                 std::string mqtt) {
    // Ages are measured on a steady clock, so setting the system time neither freezes nor expires
    // the kept text.
    const std::chrono::steady_clock::time_point now = settings_.now();
    // The tag names the state, not the moment of the build: the snapshot's time and a hash of the
    // MQTT text, in the quotes an ETag needs.
    std::string tag = "\"" + std::to_string(taken->takenUnixMs) + "-" + std::to_string(std::hash<std::string>{}(mqtt)) + "\"";
    const std::lock_guard lock(unitsMutex_);
    // A changed MQTT text forces a new build at once. A new snapshot alone does so only when the
    // kept text has reached the age of kUnitsRefresh; until then the older text and its tag are
    // served together.
    if (units_ && units_->mqtt == mqtt && (units_->tag == tag || now - units_->made < kUnitsRefresh)) return units_;
    auto text = std::make_shared<UnitsText>();
    text->made = now;
    text->tag = std::move(tag);
    text->json = UnitsJson(taken->takenUnixMs, taken->units, mqtt);
    // Compressed once per build, under the lock, so requests that arrive meanwhile wait and then
    // share the result.
    text->gzipped = std::make_shared<const std::string>(GzipFast(text->json));
    text->mqtt = std::move(mqtt);
    // The text is const from here on. A later build replaces the pointer and leaves the old text
    // to the answers that still hold it.
    units_ = std::move(text);
    return units_;
}

void Dashboard::ServeOn(MetricsServer& server) {
    for (const DashboardAsset& asset : DashboardAssets()) {
        std::string body = asset.path == "/" ? OverviewPage(settings_.telemetryPath) : std::string(asset.body);
        // The body is fixed at registration, while the asset itself is held by reference, so the
        // asset table must live as long as the routes. The routes below hold this in the same way,
        // so the Dashboard must too.
        server.AddRoute(std::string(asset.path), [&asset, body = std::move(body)](const RouteRequest&) {
            return Page(200, asset.contentType, body, asset.path.starts_with("/assets/") ? "max-age=300" : "no-store");
        });
    }
    constexpr std::string_view kChartPrefix = "/assets/dygraph.";
    // The prefix without "/assets/" is what chartLibrary compares: "/assets/dygraph.min.js"
    // arrives there as "dygraph.min.js".
    server.AddRouteFamily(std::string(kChartPrefix), [this](const RouteRequest& request) {
        return chartLibrary(request.path.substr(std::string_view("/assets/").size()));
    });
    server.AddRoute("/api/v1/units", [this](const RouteRequest& request) { return Units(request); });
    server.AddRoute("/api/v1/history", [this](const RouteRequest& request) { return history(request); });
    server.AddRoute("/api/v1/export", [this](const RouteRequest& request) { return csvExport(request); });
    // Answers 404 whatever the path, so the three routes above depend on the server choosing an
    // exact path before a family.
    server.AddRouteFamily("/api/", [](const RouteRequest& request) {
        return Problem(404, "no such API: " + std::string(request.path));
    });
}

RouteAnswer Dashboard::chartLibrary(std::string_view file) const {
    // Only these two names get as far as the file system; no other request text becomes part of
    // the path.
    if (file != "dygraph.min.js" && file != "dygraph.min.css") return Problem(404, "not found");
    // Opened on each request, so a library installed while the server runs is found without a
    // restart.
    std::ifstream in(settings_.chartLibraryFolder + "/" + std::string(file), std::ios::binary);
    if (!in) return Problem(404, "the chart library is missing: " + settings_.chartLibraryFolder + "/" + std::string(file));
    std::string body(std::istreambuf_iterator<char>(in), {});
    return Page(200, file.ends_with(".js") ? "text/javascript" : "text/css", std::move(body), "max-age=3600");
}

RouteAnswer Dashboard::Units(const RouteRequest& request) {
    const std::shared_ptr<const CollectorSnapshot> now = snapshot();
    std::string mqtt = MqttJson(settings_.mqttHealth ? settings_.mqttHealth() : std::nullopt);
    // A unit's page asks for its own unit alone: a few hundred bytes, not the fleet's.
    if (const std::optional<std::string_view> name = request.parameter("unit")) {
        const UnitSnapshot* unit = FindUnit(*now, *name);
        if (unit == nullptr) return Problem(404, "no unit named " + std::string(*name));
        // A span of one unit inside the snapshot, which now keeps alive. This answer is built
        // afresh each time and carries no ETag.
        return Page(200, kJson, UnitsJson(now->takenUnixMs, {unit, 1}, mqtt));
    }
    // Polled: a state the page has already seen costs a few bytes.
    const std::shared_ptr<const UnitsText> units = unitsJson(now, std::move(mqtt));
    // The header is compared whole with the one current tag; any other form of it simply gets the
    // full text.
    const std::optional<std::string_view> seen = request.header("If-None-Match");
    RouteAnswer answer;
    if (seen && *seen == units->tag) {
        answer = Page(304, kJson, {});
    } else {
        const std::optional<std::string_view> codings = request.header("Accept-Encoding");
        // The gzip goes out in the body's place to a client that takes it: no copy of the text then.
        answer = Page(200, kJson, codings && AcceptsGzip(*codings) ? std::string() : units->json);
        answer.gzipped = units->gzipped;
    }
    answer.headers.emplace_back("ETag", units->tag);
    // Made longer ago than the refresh period: the snapshot has not changed since, and the next
    // poll may as well wait a whole period.
    const auto sinceMade = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.now() - units->made);
    const std::chrono::milliseconds next = sinceMade < kUnitsRefresh ? kUnitsRefresh - sinceMade : kUnitsRefresh;
    answer.headers.emplace_back(kNextAnswerHeader, std::to_string(next.count()));
    return answer;
}

// Checks in order: the parameters (400), the unit (404), then whether there are logs at all (404).
// A RangeQuery coming back therefore means that history_ is set and that the unit's name equals
// one in the snapshot, and both callers build on that.
std::variant<RangeQuery, RouteAnswer> Dashboard::rangeOf(const RouteRequest& request, bool takesPoints) const {
    auto parsed = ParseRangeQuery(request.parameter, NowSeconds(), takesPoints);
    if (const auto* problem = std::get_if<std::string>(&parsed)) return Problem(400, *problem);
    RangeQuery& query = std::get<RangeQuery>(parsed);
    if (FindUnit(*snapshot(), query.unit) == nullptr) return Problem(404, "no unit named " + query.unit);
    if (!history_) return Problem(404, "kx70d keeps no logs, so no history: set LogFolder");
    return std::move(query);
}

RouteAnswer Dashboard::history(const RouteRequest& request) {
    auto range = rangeOf(request, true);
    if (auto* problem = std::get_if<RouteAnswer>(&range)) return std::move(*problem);
    const RangeQuery& query = std::get<RangeQuery>(range);
    return Page(200, kJson, HistoryJson(query.unit, history_->Read(query.unit, query.from, query.to, query.points)));
}

RouteAnswer Dashboard::csvExport(const RouteRequest& request) {
    auto range = rangeOf(request, false);
    if (auto* problem = std::get_if<RouteAnswer>(&range)) return std::move(*problem);
    const RangeQuery& query = std::get<RangeQuery>(range);
    // The name becomes a folder below logFolder and part of the download's file name, so this has
    // to stay behind rangeOf's check against the known units.
    auto reader = std::make_shared<CsvExport>(settings_.logFolder + "/" + query.unit, query.from, query.to);
    RouteAnswer answer = Page(200, "text/csv; charset=utf-8", {});
    answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + query.unit + "-" +
                                                           std::to_string(query.from) + "-" + std::to_string(query.to) +
                                                           ".csv\"");
    // The body stays empty and the text is fetched piece by piece, so a long range is not held in
    // memory as one string. The shared pointer keeps the reader's position between calls. An out
    // still empty after Next ends the export, so it must come in empty each time.
    answer.pieces = [reader](std::string& out) {
        out += reader->Next();
        return !out.empty();
    };
    return answer;
}

}  // namespace kx70
