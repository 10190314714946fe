// What a saver passes to the document writer, and the date text it fills
// the modification date with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vexa::cos {

struct SaveOptions {
  // The eight ASCII bytes "PRINTQUA" read as a big-endian number: the seed
  // every caller passes for the file identifier.
  static constexpr std::uint64_t kDefaultIdSeed = 0x5052'494E'5451'5541;

  // The /ModDate of the document information dictionary; when absent /Info
  // is left alone.
  std::optional<std::string> mod_date;
  // Seed of the file identifier hash.
  std::uint64_t id_seed = kDefaultIdSeed;
  // Full save: pack non-stream objects into object streams and end with a
  // cross-reference stream (the header version becomes at least 1.5).
  bool object_streams = false;
  // Full save: the Flate level (1..12) of the object streams and the
  // cross-reference stream, compressed by the strong encoder; 0 keeps the
  // usual encoder (level 6), quicker and a few percent larger.
  int flate_level = 0;
  // Incremental save: leave out new objects that nothing refers to.
  bool prune_unreachable = false;
  // Input of a fresh file identifier; when absent each save draws a random
  // value. Only read when the document asks for a fresh identifier.
  std::optional<std::array<std::uint8_t, 16>> instance_id;
};

// The PDF date text "D:YYYYMMDDHHmmSSZ" of a Unix time, in UTC. A time whose
// year falls outside 0000..9999 (which four digits cannot show) keeps its
// time of day with the date 1970-01-01.
std::string pdf_date(std::int64_t unix_seconds);

// The proleptic Gregorian date (year, month 1..12, day 1..31) of a count of
// days since 1970-01-01.
std::array<std::int64_t, 3> civil_from_days(std::int64_t days);

}  // namespace vexa::cos
