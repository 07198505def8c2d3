/*
 * Writes the names file with its two lines, then walks the span once from start to end and appends
 * one line per interval to the file of its local day. A reading is the sum of a sine over the day,
 * a weather value that wanders from line to line and is shared by the sensors, and noise. The
 * noise comes from one seeded generator, so adding or reordering draws changes the values that
 * follow. The first failure ends the run with -1 and leaves the files written so far.
 */
#include "tools/LogGeneration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "collector/history/SensorNames.h"
#include "core/TemperScanner.h"
#include "platform/Seams.h"

namespace kx70 {
namespace {

std::string StampOf(std::int64_t unixSeconds) {
    return MakeTimeStamp(LocalDateTimeAt(static_cast<std::time_t>(unixSeconds)));
}

// The percent test comes before the slot numbers: 4 sensors give Room, Outside or Garden, Sensor 3
// and Humidity, while with 2 sensors slot 2 is Humidity and renamed has no effect.
SensorNamesChange NamesOf(const LogGeneration& settings, std::int64_t from, bool renamed) {
    SensorNamesChange change{from, {}};
    for (int slot = 1; slot <= settings.sensors; ++slot) {
        const bool percent = slot == settings.sensors && settings.sensors > 1;
        std::string name = percent ? "Humidity" : slot == 1 ? "Room" : slot == 2 ? (renamed ? "Garden" : "Outside")
                                                                                 : "Sensor " + std::to_string(slot);
        change.columns.push_back(SensorColumn{std::move(name), percent ? "%" : "deg"});
    }
    return change;
}

}  // namespace

std::int64_t GenerateLogs(const LogGeneration& settings, std::string& problem) {
    namespace fs = std::filesystem;
    std::error_code made;
    fs::create_directories(settings.unitFolder, made);
    if (made) {
        problem = settings.unitFolder + ": " + made.message();
        return -1;
    }
    const std::int64_t span = static_cast<std::int64_t>(settings.days) * 86400;
    const std::int64_t from = settings.endUnixSeconds - span;
    const std::int64_t renamedAt = from + span / 2;
    {
        std::ofstream names(settings.unitFolder + "/" + std::string(kSensorNamesFileName), std::ios::binary | std::ios::trunc);
        names << SensorNamesLine(NamesOf(settings, from, false)) << "\r\n"
              << SensorNamesLine(NamesOf(settings, renamedAt, true)) << "\r\n";
        if (!names) {
            problem = settings.unitFolder + ": cannot write the names file";
            return -1;
        }
    }
    std::mt19937 random(settings.seed);
    std::normal_distribution<double> noise(0, 0.05);
    double weather = 0;
    std::string path;
    std::ofstream file;
    std::int64_t lines = 0;
    const std::int64_t outageEvery = static_cast<std::int64_t>(settings.outageEveryHours) * 3600;
    // The interval must be above 0, or the loop never ends.
    for (std::int64_t second = from; second <= settings.endUnixSeconds; second += settings.intervalSeconds) {
        // Each period opens with its outage, the first one too: with 37 hours and 90 minutes the
        // first line comes 5400 s after the start. Skipped moments draw no noise, so the weather
        // stands still meanwhile.
        if (outageEvery > 0 && (second - from) % outageEvery < settings.outageMinutes * 60LL) continue;
        const std::string stamp = StampOf(second);
        const std::string wanted = settings.unitFolder + "/KX70d" + stamp.substr(0, 8) + ".txt";
        if (wanted != path) {
            file.close();
            // open clears the fail state that close leaves on the first round, when no file was
            // open yet. Lines already in the day's file are kept.
            file.open(wanted, std::ios::binary | std::ios::app);
            path = wanted;
        }
        weather += noise(random) * 0.02;
        weather = std::clamp(weather, -4.0, 4.0);
        // Runs from -1 at 00:00 UTC to +1 at 12:00 UTC, whatever the local zone.
        const double day = std::sin(2 * M_PI * static_cast<double>(second % 86400) / 86400.0 - M_PI / 2);
        std::string line = stamp;
        char value[32];
        for (int slot = 1; slot <= settings.sensors; ++slot) {
            double reading;
            if (slot == settings.sensors && settings.sensors > 1)
                reading = std::clamp(55 - 8 * day - 2 * weather + noise(random) * 4, 5.0, 99.0);
            else if (slot == 2)
                reading = 8 + 6 * day + 3 * weather + noise(random) * 2;
            else
                reading = 20.5 + (slot - 1) * 0.7 + 1.2 * day + 0.5 * weather + noise(random);
            std::snprintf(value, sizeof value, ";%.1f", reading);
            line += value;
        }
        file << line << "\r\n";
        if (!file) {
            problem = path + ": cannot write";
            return -1;
        }
        ++lines;
    }
    return lines;
}

}  // namespace kx70
