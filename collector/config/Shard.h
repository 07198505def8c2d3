#pragma once
// Splitting one fleet over N kx70d instances given the same settings: instance K of N reads
// exactly the units whose name falls to shard K, so together they read every unit once.
//
// A unit's shard is the jump consistent hash (Lamping and Veach, 2014) of the 64-bit FNV-1a
// hash of its name in ASCII lower case (names match without regard to case). Jump hashing
// moves a unit only when it must: going from N to N+1 shards moves about 1/(N+1) of the
// units, each to the new shard, and no unit moves between the old ones.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx70 {

inline constexpr int kMaxShards = 1024;

struct Shard {
    int index = 0;  // K, from 0
    int count = 1;  // N
};

// "K/N" with 0 <= K < N <= kMaxShards, as the settings write it.
std::string ShardText(const Shard& shard);
[[nodiscard]] std::string ParseShard(std::string_view text, Shard& shard);

// FNV-1a, 64 bits (offset basis 14695981039346656037, prime 1099511628211), of the name's
// bytes with A-Z turned into a-z.
std::uint64_t UnitNameHash(std::string_view name);

// The bucket of key among buckets (>= 1), as Lamping and Veach give it.
int JumpConsistentHash(std::uint64_t key, int buckets);

// The shard, 0 to count - 1, that reads the unit of this name.
int ShardOfUnit(std::string_view name, int count);

}  // namespace kx70
