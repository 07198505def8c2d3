/*
 * Picks the answer to one request by testing in a fixed order: the path, then the failing turn,
 * then the configured status, and last the document.
 */
#include "tools/UnitAnswer.h"

#include "tools/SensorReadings.h"

namespace kx70::unit {
namespace {

UnitAnswer StatusPage(int status) {
    std::string code = std::to_string(status);
    return {status, "text/html", "<html><body><h1>" + code + "</h1></body></html>\r\n"};
}

}  // namespace

UnitAnswer AnswerRequest(const UnitOptions& options, std::uint64_t requestNumber, std::string_view path,
                         double secondsSinceEpoch) {
    if (path != "/temper.xml") return StatusPage(404);
    // A wrong path uses up its number: with failEvery 3, a 404 as request 3 moves no 500 to
    // request 4.
    if (options.failEvery > 0 && requestNumber % static_cast<std::uint64_t>(options.failEvery) == 0)
        return StatusPage(500);
    if (options.status != 200) return StatusPage(options.status);
    auto readings = SensorReadingsAt(secondsSinceEpoch, options.sensors, options.percent, options.swing,
                                     UnitSeed(options.address, options.port));
    return {200, "text/xml", TemperDocument(readings)};
}

}  // namespace kx70::unit
