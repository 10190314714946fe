// The names an export has handed out, and the first free one for a
// candidate: the candidate itself, else the candidate with one, two, ...
// letters "x" appended. Many comments alike share one candidate and so
// get ever longer names; each name is therefore kept as its candidate and
// a count of x's, and a candidate remembers how far its x's are taken, so
// that handing out n names costs time in n, not in their total length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vexa::xfdf {

inline constexpr char APPENDED_LETTER = 'x';

// A name as its text before its trailing x's and their count. Two names
// are the same text exactly when their keys are equal, and a key costs as
// much for a thousand x's as for one: the form in which names that grow by
// x's are compared and looked up.
struct NameKey {
  std::string stem;
  std::size_t count = 0;
  bool operator==(const NameKey&) const = default;
};
struct NameKeyHash {
  std::size_t operator()(const NameKey& key) const noexcept;
};
NameKey name_key(std::string_view text);

struct TakenName {
  std::string base;
  std::size_t extra = 0;  // APPENDED_LETTER repeated after base
  std::size_t size() const { return base.size() + extra; }
  std::string text() const;
  NameKey key() const;
};

class TakenNames {
 public:
  // Marks a name as taken, as it is written.
  void take(std::string_view text);
  // The first name of candidate, candidate + "x", candidate + "xx", ...
  // that is not taken; it is taken from then on.
  TakenName claim(std::string candidate);
  // Counts every name looked at by claim, for the tests of its cost.
  std::size_t probes() const { return probes_; }

 private:
  // A name split into its text before its trailing x's and their count.
  struct Stem {
    std::unordered_set<std::size_t> counts;             // x counts taken
    std::unordered_map<std::size_t, std::size_t> next;  // start count -> all below taken
  };
  std::unordered_map<std::string, Stem> stems_;
  std::size_t probes_ = 0;
};

}  // namespace vexa::xfdf
