#pragma once
// Sensor documents for the benchmarks, as the simulated unit writes them, and a folder to
// keep their files in.
#include <QByteArray>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx70::bench {

// A document with the given number of sensors.
std::string SensorDocument(int sensors);

// A document of many sensors, at least bytes long.
std::string DocumentOfSize(std::size_t bytes);

// Where the temporary folders made while it lives go: the system's temporary folder (for
// argument 0) or /dev/shm, a file system in memory (for argument 1), so that the cost of the
// disk can be told from the program's own.
class TemporaryStorage {
public:
    explicit TemporaryStorage(std::int64_t inMemory);
    ~TemporaryStorage();
    TemporaryStorage(const TemporaryStorage&) = delete;
    TemporaryStorage& operator=(const TemporaryStorage&) = delete;

private:
    QByteArray previous_;
    bool wasSet_;
};

// A fresh temporary folder that holds the files of one benchmark.
class BenchFolder {
public:
    BenchFolder();
    // Writes name in the folder and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    std::string PathOf(const std::string& name) const;

private:
    QTemporaryDir folder_;
};

}  // namespace kx70::bench
