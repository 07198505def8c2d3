/*
 * Makes sensor documents of a wanted count or size from one repeatable series of readings, and
 * looks after the temporary places benchmark files go to. TemporaryStorage changes TMPDIR for the
 * whole process, so it must be made before the folder it is to place.
 */
#include "BenchDocuments.h"

#include <QDir>
#include <QFile>
#include <stdexcept>
#include <vector>

#include "tools/SensorReadings.h"

namespace kx70::bench {
namespace {

// Sensor 1 gets 3.7 - 20 = -16.3 and sensor 28, where 1036 wraps to 36, gets -16.4. As 37 and 1000
// share no factor, values repeat only after 1000 sensors.
unit::SensorReading ReadingNumber(int number) {
    // Values from -20.0 to 79.9, as varied as a house full of sensors.
    return {"Sensor " + std::to_string(number), unit::OneDecimal(static_cast<double>(number * 37 % 1000) / 10.0 - 20.0)};
}

}  // namespace

std::string SensorDocument(int sensors) {
    std::vector<unit::SensorReading> readings;
    for (int number = 1; number <= sensors; ++number) readings.push_back(ReadingNumber(number));
    return unit::TemperDocument(readings);
}

std::string DocumentOfSize(std::size_t bytes) {
    std::vector<unit::SensorReading> readings;
    // The fixed part of a sensor's two lines: tags and line ends.
    constexpr std::size_t kMarkup = sizeof("<Name></Name>\r\n<Temper></Temper>\r\n") - 1;
    // Counts the sensors' own lines only: "Sensor 1" with a five-character value adds 8 + 5 + 34 =
    // 47 bytes. Zero bytes gives no sensors.
    for (std::size_t size = 0; size < bytes;) {
        readings.push_back(ReadingNumber(static_cast<int>(readings.size()) + 1));
        size += readings.back().name.size() + readings.back().value.size() + kMarkup;
    }
    return unit::TemperDocument(readings);
}

TemporaryStorage::TemporaryStorage(std::int64_t inMemory)
    : previous_(qgetenv("TMPDIR")), wasSet_(qEnvironmentVariableIsSet("TMPDIR")) {
    if (inMemory != 0) qputenv("TMPDIR", "/dev/shm");
}

TemporaryStorage::~TemporaryStorage() {
    // An empty TMPDIR and an unset one read the same through qgetenv, so the flag decides which of
    // them comes back.
    if (wasSet_)
        qputenv("TMPDIR", previous_);
    else
        qunsetenv("TMPDIR");
}

BenchFolder::BenchFolder() {
    if (!folder_.isValid()) throw std::runtime_error("cannot make a temporary folder");
}

std::string BenchFolder::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string BenchFolder::PathOf(const std::string& name) const {
    return QDir(folder_.path()).filePath(QString::fromStdString(name)).toStdString();
}

}  // namespace kx70::bench
