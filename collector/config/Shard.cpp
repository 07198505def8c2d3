/*
 * Decides which instance reads a unit, from the unit's name and the number of shards alone.
 * ParseShard reads the setting, and ShardOfUnit chains the name hash into the jump hash. Instances
 * share no state, so they agree only while both hashes give the same result everywhere; changing
 * either reassigns units.
 */
#include "collector/config/Shard.h"

#include <charconv>

#include "core/AsciiCase.h"

namespace kx70 {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool WholeNumber(std::string_view text, int& value) {
    // Four digits at most always fit an int, so from_chars cannot overflow and its result needs no
    // check. Signs and blanks are refused.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return true;
}

}  // namespace

std::string ShardText(const Shard& shard) { return std::to_string(shard.index) + "/" + std::to_string(shard.count); }

std::string ParseShard(std::string_view text, Shard& shard) {
    const std::size_t slash = text.find('/');
    Shard parsed;
    if (slash == std::string_view::npos || !WholeNumber(text.substr(0, slash), parsed.index) ||
        !WholeNumber(text.substr(slash + 1), parsed.count) || parsed.count < 1 || parsed.count > kMaxShards ||
        parsed.index >= parsed.count)
        return "shard " + Quoted(text) + " is not K/N, this instance's number K of N instances, with 0 <= K < N <= " +
               std::to_string(kMaxShards);
    shard = parsed;
    return {};
}

std::uint64_t UnitNameHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) {
        // Without the unsigned cast, a negative char would set the upper bits too and change the
        // hash.
        hash ^= static_cast<unsigned char>(AsciiLower(c));
        hash *= 1099511628211ULL;
    }
    return hash;
}

int JumpConsistentHash(std::uint64_t key, int buckets) {
    std::int64_t bucket = -1;
    std::int64_t next = 0;
    while (next < buckets) {
        bucket = next;
        key = key * 2862933555777941757ULL + 1;
        // The divisor is at most 2^31, so next always exceeds bucket and the loop ends.
        next = static_cast<std::int64_t>(static_cast<double>(bucket + 1) *
                                         (static_cast<double>(1LL << 31) / static_cast<double>((key >> 33) + 1)));
    }
    return static_cast<int>(bucket);
}

int ShardOfUnit(std::string_view name, int count) { return JumpConsistentHash(UnitNameHash(name), count); }

}  // namespace kx70
