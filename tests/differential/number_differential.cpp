// Compares number conversions across processors and with the x87 reference.
//   number_differential generate SEED COUNT CASES   writes COUNT texts from SEED, one a line
//   number_differential convert CASES RESULTS       converts them, one result a line, and
//                                                   prints a hash of all results
//   number_differential check SEED COUNT            converts COUNT texts from SEED
// On x86 both also convert every text with the x87 reference and fail, showing the first
// differences, when a result differs from it.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "ConversionResult.h"
#include "NumberCases.h"
#if KX70_LONG_DOUBLE_IS_EXTENDED
#include "LongDoubleReference.h"
#endif

namespace {

using namespace kx70::differential;

// FNV-1a over the result lines.
class ResultHash {
public:
    void Add(const std::string& line) {
        for (const char c : line + '\n') {
            hash_ ^= static_cast<unsigned char>(c);
            hash_ *= 0x100000001b3;
        }
    }
    std::uint64_t Value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325;
};

int Generate(std::uint64_t seed, std::uint64_t count, const char* casesPath) {
    std::ofstream cases(casesPath, std::ios::binary);
    NumberCaseGenerator generator(seed);
    for (std::uint64_t i = 0; i < count; ++i) cases << CaseLine(generator.Next()) << '\n';
    cases.close();
    if (!cases) {
        std::cerr << "cannot write " << casesPath << '\n';
        return 1;
    }
    return 0;
}

// Compares each result with the x87 reference where there is one.
class ReferenceComparison {
public:
    void Add([[maybe_unused]] std::uint64_t index, [[maybe_unused]] const NumberCase& numberCase,
             [[maybe_unused]] const std::string& converted) {
#if KX70_LONG_DOUBLE_IS_EXTENDED
        const std::string reference = ReferenceResult(numberCase);
        if (converted != reference && ++differences_ <= 10) {
            std::cout << "text " << index << ": " << CaseLine(numberCase).substr(0, 200) << "\n  program:   " << converted
                      << "\n  reference: " << reference << '\n';
        }
        compared_ = true;
#endif
    }

    // Tells the outcome; true when nothing differs.
    bool Report() const {
        if (compared_) std::printf("%" PRIu64 " differ from the x87 reference\n", differences_);
        return differences_ == 0;
    }

private:
    std::uint64_t differences_ = 0;
    bool compared_ = false;
};

int Convert(const char* casesPath, const char* resultsPath) {
    std::ifstream cases(casesPath, std::ios::binary);
    std::ofstream results(resultsPath, std::ios::binary);
    if (!cases || !results) {
        std::cerr << "cannot open " << casesPath << " or " << resultsPath << '\n';
        return 1;
    }
    ResultHash hash;
    ReferenceComparison comparison;
    std::uint64_t count = 0;
    std::uint64_t valid = 0;
    for (std::string line; std::getline(cases, line); ++count) {
        const NumberCase numberCase = ParseCaseLine(line);
        const std::string result = ConvertedResult(numberCase);
        comparison.Add(count, numberCase, result);
        valid += result[0] == 'V';
        hash.Add(result);
        results << result << '\n';
    }
    results.close();
    if (!results) {
        std::cerr << "cannot write " << resultsPath << '\n';
        return 1;
    }
    std::printf("%" PRIu64 " texts, %" PRIu64 " valid, results hash %016" PRIx64 "\n", count, valid, hash.Value());
    return comparison.Report() ? 0 : 1;
}

int Check(std::uint64_t seed, std::uint64_t count) {
    NumberCaseGenerator generator(seed);
    ReferenceComparison comparison;
    for (std::uint64_t i = 0; i < count; ++i) {
        const NumberCase numberCase = generator.Next();
        comparison.Add(i, numberCase, ConvertedResult(numberCase));
    }
    std::printf("%" PRIu64 " texts\n", count);
    return comparison.Report() ? 0 : 1;
}

int Usage() {
    std::cerr << "usage: number_differential generate SEED COUNT CASES | convert CASES RESULTS | check SEED COUNT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 5) return Generate(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10), argv[4]);
    if (mode == "convert" && argc == 4) return Convert(argv[2], argv[3]);
    if (mode == "check" && argc == 4) return Check(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
    return Usage();
}
