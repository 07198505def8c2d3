#include "collector/web/GzipEncoding.h"

#include <zlib.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "core/AsciiCase.h"

namespace kx70 {
namespace {

constexpr std::string_view kSpace = " \t";

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A weight as HTTP writes it: "0" to "1" with at most three decimals. True when above zero;
// nothing when it is not a weight.
std::optional<bool> WeightAboveZero(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
    if (text.size() == 1) return text[0] == '1';
    if (text[1] != '.' || text.size() > 5) return std::nullopt;
    const std::string_view decimals = text.substr(2);
    if (decimals.find_first_not_of(text[0] == '1' ? "0" : "0123456789") != std::string_view::npos) return std::nullopt;
    return text[0] == '1' || decimals.find_first_not_of('0') != std::string_view::npos;
}

// One entry of the list, "coding" or "coding;q=W" with other parameters ignored: whether it
// accepts its coding, or nothing when its weight is malformed.
std::optional<bool> EntryAccepts(std::string_view parameters) {
    bool accepts = true;
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        const std::string_view parameter = Trimmed(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || !SameIgnoringAsciiCase(Trimmed(parameter.substr(0, equals)), "q")) continue;
        const std::optional<bool> weight = WeightAboveZero(Trimmed(parameter.substr(equals + 1)));
        if (!weight) return std::nullopt;
        accepts = *weight;
    }
    return accepts;
}

// One deflate state for each thread, set up once and reset for each answer. Setting one up
// takes about 256 KiB: made afresh for every answer, its pages were faulted in and handed
// back each time, which cost more than compressing a probe's answer.
class Deflater {
public:
    Deflater() {
        constexpr int kGzipWindow = 15 + 16;  // the largest window, with a gzip header and trailer
        if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("cannot start gzip");
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The state, ready for a new stream.
    z_stream& Fresh() {
        deflateReset(&stream_);
        return stream_;
    }

private:
    z_stream stream_{};
};

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
    std::optional<bool> gzip;
    std::optional<bool> anyCoding;
    while (!acceptEncoding.empty()) {
        const std::size_t comma = acceptEncoding.find(',');
        const std::string_view entry = acceptEncoding.substr(0, comma);
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const std::size_t semicolon = entry.find(';');
        const std::string_view coding = Trimmed(entry.substr(0, semicolon));
        const std::optional<bool> accepts =
            EntryAccepts(semicolon == std::string_view::npos ? std::string_view() : entry.substr(semicolon + 1));
        if (!accepts) continue;
        if (SameIgnoringAsciiCase(coding, "gzip") || SameIgnoringAsciiCase(coding, "x-gzip")) {
            gzip = gzip.value_or(false) || *accepts;
        } else if (coding == "*") {
            anyCoding = anyCoding.value_or(false) || *accepts;
        }
    }
    return gzip.value_or(anyCoding.value_or(false));
}

std::string GzipFast(std::string_view bytes) {
    thread_local Deflater deflater;
    z_stream& stream = deflater.Fresh();
    // Room for the worst case, left unfilled: only the pages deflate writes are touched (a
    // page of JSON shrinks about sevenfold), and the answer keeps just what it needs.
    const uLong room = deflateBound(&stream, static_cast<uLong>(bytes.size()));
    const std::unique_ptr<char[]> out(new char[room]);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.get());
    stream.avail_out = static_cast<uInt>(room);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("gzip did not finish");
    return std::string(out.get(), stream.total_out);
}

}  // namespace kx70
