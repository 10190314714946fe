// Reading calculate scripts without a script engine: the places where a
// script names the fields it reads (getField calls, the names of an
// AFSimple_Calculate call, the simplified field notation), the names read,
// whether names are built at run time, and the replacements that rename a
// field the script reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vexa::forms::af {

// One place where a calculate script names fields: its byte range in the
// script, its kind and its text.
struct NameOccurrence {
  enum class Kind : std::uint8_t {
    Name = 0,          // one name as a string literal to getField or in the names array of
                       // AFSimple_Calculate; the range is the literal's, quotes included
    NameList = 1,      // the names string of AFSimple_Calculate, commas included
    NotationName = 2,  // a name of the notation as the notation spells it, escapes resolved
    RunTime = 3,       // a call whose field names are built at run time; no text
  };
  std::size_t start = 0;
  std::size_t end = 0;
  Kind kind = Kind::Name;
  std::string text;
  friend bool operator==(const NameOccurrence&, const NameOccurrence&) = default;
};

// The places of a script, in position order (a stable order for places
// that start together).
std::vector<NameOccurrence> scan_calc_script(std::string_view script);

// The distinct field names the occurrences give, in order of first
// appearance: a name list split at commas, trimmed, empty pieces dropped;
// other names as they are (an empty literal is an empty name).
std::vector<std::string> calc_reads_of(std::span<const NameOccurrence> occurrences);

// A set of names shared by one walk, so that each name is given once.
using NameSet = std::unordered_set<std::string>;

// The next of the pieces from `position` on that is not yet in the set,
// added to it; none at the end. `position` is left past the piece.
std::optional<std::string> next_new_name(NameSet& seen, std::span<const std::string> pieces,
                                         std::size_t& position);

// The field names a calculate script reads: calc_reads_of its places.
std::vector<std::string> calc_reads(std::string_view script);

// Whether the script builds a field name at run time.
bool reads_built_names(std::string_view script);

}  // namespace vexa::forms::af

namespace vexa::forms {

// The names an occurrence stands for: a name list's pieces (split at
// commas, trimmed, empty pieces dropped), nothing for a run-time place, the
// text itself for the others.
std::vector<std::string> split_commas(const af::NameOccurrence& occurrence);

}  // namespace vexa::forms

namespace vexa::forms::read {

// One replacement of a script's bytes start..end by `text`.
struct Replacement {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
  friend bool operator==(const Replacement&, const Replacement&) = default;
};

// The replacements, in occurrence order, that make a script's places name
// `new_name` where they named `old_name`: a literal name as a new quoted
// literal; a names string rebuilt with the pieces that name the field
// changed (the white space around them kept) and quoted again; a notation
// name escaped for the notation. Run-time places are left alone.
std::vector<Replacement> rename_replacements(std::span<const af::NameOccurrence> occurrences,
                                             std::string_view old_name, std::string_view new_name);

// The calculate script rewritten so that it reads the field `new_name`
// where it read `old_name`: the replacements applied (one that overlaps
// the one before it, or cuts a character, is skipped), and the result kept
// only when the names it reads, in place order, are the old script's with
// the old name replaced. None when the script does not name the field, or
// the rewritten script would read other names (a new name holding a comma
// inside a names string, say).
std::optional<std::string> field_calculation(std::string_view script, std::string_view old_name,
                                             std::string_view new_name);

}  // namespace vexa::forms::read
