/*
 * Splits each name into a stem and its count of trailing x's, so that names growing by x's compare
 * and hash by a number instead of a run of letters. TakenNames keeps one Stem for all names
 * sharing that text, so claim steps over whatever take has recorded.
 */
#include "xfdf/taken_names.hpp"

#include <functional>
#include <utility>

namespace vexa::xfdf {

namespace {

std::size_t trailing_appended(std::string_view text) {
  // A text of x's alone gives an empty stem: "xxx" counts 3.
  const std::size_t kept = text.find_last_not_of(APPENDED_LETTER);
  return kept == std::string_view::npos ? text.size() : text.size() - kept - 1;
}

}  // namespace

std::size_t NameKeyHash::operator()(const NameKey& key) const noexcept {
  return std::hash<std::string>{}(key.stem) * 0x9E3779B97F4A7C15ull ^ std::hash<std::size_t>{}(key.count);
}

NameKey name_key(std::string_view text) {
  const std::size_t count = trailing_appended(text);
  return {std::string(text.substr(0, text.size() - count)), count};
}

NameKey TakenName::key() const {
  NameKey key = name_key(base);
  key.count += extra;
  return key;
}

std::string TakenName::text() const {
  std::string text;
  text.reserve(size());
  text += base;
  text.append(extra, APPENDED_LETTER);
  return text;
}

void TakenNames::take(std::string_view text) {
  const std::size_t count = trailing_appended(text);
  stems_[std::string(text.substr(0, text.size() - count))].counts.insert(count);
}

TakenName TakenNames::claim(std::string candidate) {
  const std::size_t start = trailing_appended(candidate);
  Stem& stem = stems_[candidate.substr(0, candidate.size() - start)];
  // Every count from start up to the remembered one is taken already:
  // names are only ever added, never given back.
  std::size_t& next = stem.next.try_emplace(start, start).first->second;
  ++probes_;
  while (!stem.counts.insert(next).second) {
    ++probes_;
    ++next;
  }
  // Leaves the remembered count one past the name just taken. Candidate "nx" with counts 1 and 2
  // taken claims 3 and returns extra 2, which is "nxxx".
  const std::size_t count = next++;
  return {std::move(candidate), count - start};
}

}  // namespace vexa::xfdf
