#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "compare/compare.hpp"

namespace vexa::compare {

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  // The zero key leaves the initialisation constants as they are.
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void block(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
  return m;
}

// The shortest edit script of two middles (no common prefix or suffix) of
// at most kExactDiffWords words together, by the greedy O(ND) search with a
// copy of the diagonal frontier kept per step for the walk back.
void myers(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b, std::vector<EditOp>& out) {
  const long n = static_cast<long>(a.size());
  const long m = static_cast<long>(b.size());
  const long max = n + m;
  const long offset = max + 1;
  std::vector<long> v(static_cast<std::size_t>(2 * max + 3), 0);
  // trace[d] holds V as it stood before step d, diagonals -(d+1) to d+1.
  std::vector<std::vector<long>> trace;
  long final_d = -1;
  for (long d = 0; d <= max && final_d < 0; ++d) {
    trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
    for (long k = -d; k <= d; k += 2) {
      long x = 0;
      if (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) {
        x = v[offset + k + 1];
      } else {
        x = v[offset + k - 1] + 1;
      }
      long y = x - k;
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        final_d = d;
        break;
      }
    }
  }
  std::vector<EditOp> reversed;
  long x = n;
  long y = m;
  for (long d = final_d; d >= 0; --d) {
    const std::vector<long>& saved = trace[static_cast<std::size_t>(d)];
    auto at = [&](long k) { return saved[static_cast<std::size_t>(k + d + 1)]; };
    const long k = x - y;
    const long prev_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    const long prev_x = at(prev_k);
    const long prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      reversed.push_back(EditOp::Equal);
      --x;
      --y;
    }
    if (d > 0) reversed.push_back(x == prev_x ? EditOp::Insert : EditOp::Delete);
    x = prev_x;
    y = prev_y;
  }
  out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

void replace_all(std::size_t deletes, std::size_t inserts, std::vector<EditOp>& out) {
  out.insert(out.end(), deletes, EditOp::Delete);
  out.insert(out.end(), inserts, EditOp::Insert);
}

struct AnchorCount {
  std::size_t in_old = 0, in_new = 0, old_pos = 0, new_pos = 0;
};

// The longest chain of words unique on both sides whose positions increase
// on both, as (old, new) pairs in order.
std::vector<std::pair<std::size_t, std::size_t>> unique_anchors(std::span<const std::uint64_t> a,
                                                                std::span<const std::uint64_t> b) {
  std::unordered_map<std::uint64_t, AnchorCount> counts;
  counts.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    AnchorCount& c = counts[a[i]];
    ++c.in_old;
    c.old_pos = i;
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    const auto found = counts.find(b[j]);
    if (found == counts.end()) continue;
    ++found->second.in_new;
    found->second.new_pos = j;
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const auto& [hash, c] : counts) {
    if (c.in_old == 1 && c.in_new == 1) pairs.emplace_back(c.old_pos, c.new_pos);
  }
  std::sort(pairs.begin(), pairs.end());
  // Patience sorting on the new positions.
  std::vector<std::size_t> tops;  // index into pairs of each pile's top
  std::vector<std::size_t> predecessor(pairs.size(), SIZE_MAX);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto pile = std::lower_bound(tops.begin(), tops.end(), pairs[p].second,
                                       [&](std::size_t top, std::size_t value) { return pairs[top].second < value; });
    const std::size_t index = static_cast<std::size_t>(pile - tops.begin());
    if (index > 0) predecessor[p] = tops[index - 1];
    if (pile == tops.end()) {
      tops.push_back(p);
    } else {
      *pile = p;
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> chain;
  if (tops.empty()) return chain;
  for (std::size_t p = tops.back(); p != SIZE_MAX; p = predecessor[p]) chain.push_back(pairs[p]);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

std::string_view kind_label(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Inserted: return "Inserted";
    case ChangeKind::Deleted: return "Deleted";
    case ChangeKind::Replaced: return "Replaced";
  }
  return "Replaced";
}

std::uint64_t hash_word(std::string_view text) {
  SipState s;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // The word's bytes followed by one 0xFF byte.
  const std::size_t total = text.size() + 1;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) s.block(load_le(bytes + i, 8));
  unsigned char tail[8] = {};
  const std::size_t rest = text.size() - i;
  std::memcpy(tail, bytes + i, rest);
  tail[rest] = 0xFF;
  std::size_t tail_len = rest + 1;
  if (tail_len == 8) {
    s.block(load_le(tail, 8));
    tail_len = 0;
    std::memset(tail, 0, sizeof tail);
  }
  const std::uint64_t last = load_le(tail, tail_len) | (static_cast<std::uint64_t>(total & 0xFF) << 56);
  s.block(last);
  s.v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

void diff_texts(std::span<const std::uint64_t> old_hashes, std::span<const std::uint64_t> new_hashes,
                std::vector<EditOp>& out, unsigned depth) {
  std::size_t prefix = 0;
  while (prefix < old_hashes.size() && prefix < new_hashes.size() && old_hashes[prefix] == new_hashes[prefix]) {
    ++prefix;
  }
  out.insert(out.end(), prefix, EditOp::Equal);
  std::size_t suffix = 0;
  while (suffix < old_hashes.size() - prefix && suffix < new_hashes.size() - prefix &&
         old_hashes[old_hashes.size() - 1 - suffix] == new_hashes[new_hashes.size() - 1 - suffix]) {
    ++suffix;
  }
  const auto a = old_hashes.subspan(prefix, old_hashes.size() - prefix - suffix);
  const auto b = new_hashes.subspan(prefix, new_hashes.size() - prefix - suffix);
  if (a.size() + b.size() <= kExactDiffWords) {
    if (a.empty() || b.empty()) {
      replace_all(a.size(), b.size(), out);
    } else {
      myers(a, b, out);
    }
  } else if (depth <= kMaxAnchorDepth) {
    const auto chain = unique_anchors(a, b);
    if (chain.empty()) {
      replace_all(a.size(), b.size(), out);
    } else {
      std::size_t from_old = 0;
      std::size_t from_new = 0;
      for (const auto& [at_old, at_new] : chain) {
        diff_texts(a.subspan(from_old, at_old - from_old), b.subspan(from_new, at_new - from_new), out, depth + 1);
        out.push_back(EditOp::Equal);
        from_old = at_old + 1;
        from_new = at_new + 1;
      }
      diff_texts(a.subspan(from_old), b.subspan(from_new), out, depth + 1);
    }
  } else {
    replace_all(a.size(), b.size(), out);
  }
  out.insert(out.end(), suffix, EditOp::Equal);
}

namespace {

// Adds a word's box to the rects of its side: merged into the last one
// when it goes on that one's line, else as a rect of its own.
void add_word_rect(std::vector<Box>& rects, const Box& b) {
  const double h = b.y1 - b.y0;
  if (!rects.empty()) {
    Box& r = rects.back();
    if (std::abs(r.y0 - b.y0) < 0.5 * std::max(h, 1.0) && b.x0 - r.x1 < 2 * std::max(h, 4.0) && b.x0 >= r.x0 - 1) {
      r.x0 = std::min(r.x0, b.x0);
      r.y0 = std::min(r.y0, b.y0);
      r.x1 = std::max(r.x1, b.x1);
      r.y1 = std::max(r.y1, b.y1);
      return;
    }
  }
  rects.push_back(b);
}

}  // namespace

Side change_side(std::span<const Word* const> words, const Word* anchor) {
  Side side;
  side.words = words.size();
  if (words.empty()) {
    if (anchor) {
      side.anchor = anchor->box;
      side.first_page = anchor->page;
    }
    side.last_page = side.first_page;
    return side;
  }
  side.first_page = words.front()->page;
  side.last_page = words.back()->page;
  for (std::size_t n = 0; n < words.size(); ++n) {
    const Word* word = words[n];
    if (n > 0) side.text += ' ';
    side.text += word->text;
    add_word_rect(side.rects, word->box);
    if (word->continued) add_word_rect(side.rects, *word->continued);
  }
  return side;
}

namespace {

constexpr std::size_t kUnmatched = SIZE_MAX;

// A stretch of words that the edit script takes out of the older list and
// puts into the newer one elsewhere: old words [old_at, old_at + length)
// are new words [new_at, new_at + length).
struct Stretch {
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  std::size_t length = 0;
};

// A moved stretch: where it stood in the older list, and its newer words.
struct Move {
  std::size_t old_at = 0;
  std::size_t length = 0;
  std::vector<const Word*> words;
};

double area(const Box& b) { return std::max(0.0, b.x1 - b.x0) * std::max(0.0, b.y1 - b.y0); }

// The box around the words [at, at + length), when they lie on one page.
template <class Words>
std::optional<Box> stretch_box(const Words& words, std::size_t at, std::size_t length) {
  const auto word = [&](std::size_t k) -> const Word& {
    if constexpr (std::is_pointer_v<typename Words::value_type>) {
      return *words[k];
    } else {
      return words[k];
    }
  };
  Box box = word(at).box;
  for (std::size_t k = at + 1; k < at + length; ++k) {
    const Word& w = word(k);
    if (w.page != word(at).page) return std::nullopt;
    box = Box{std::min(box.x0, w.box.x0), std::min(box.y0, w.box.y0), std::max(box.x1, w.box.x1),
              std::max(box.y1, w.box.y1)};
  }
  return box;
}

// Whether the stretch's words are drawn where they were: both sides on one
// page, their boxes overlapping by kSamePlaceOverlap of the smaller one, or
// level with each other and shifted along their line by no more than their
// width (the rest of a line that lost or gained a word before it).
bool in_place(std::span<const Word> old_words, std::span<const Word* const> new_words, const Stretch& s) {
  if (old_words[s.old_at].page != new_words[s.new_at]->page) return false;
  const auto a = stretch_box(old_words, s.old_at, s.length);
  const auto b = stretch_box(new_words, s.new_at, s.length);
  if (!a || !b) return false;
  const double level = std::min(a->y1, b->y1) - std::max(a->y0, b->y0);
  const double lower = std::min(a->y1 - a->y0, b->y1 - b->y0);
  const double wider = std::max(a->x1 - a->x0, b->x1 - b->x0);
  if (lower > 0 && level >= kSamePlaceOverlap * lower && std::abs(a->x0 - b->x0) <= wider) return true;
  const Box common{std::max(a->x0, b->x0), std::max(a->y0, b->y0), std::min(a->x1, b->x1), std::min(a->y1, b->y1)};
  if (common.x1 < common.x0 || common.y1 < common.y0) return false;
  const double smaller = std::min(area(*a), area(*b));
  // Boxes without area (zero-height glyphs) meet when they touch.
  return smaller <= 0 || area(common) >= kSamePlaceOverlap * smaller;
}

// The stretches of words that the script takes out at one point and puts
// in at another: a second diff of the words taken out against the words put
// in, its equal runs cut where either side skips a word of its document. A
// short run that the script keeps equal although its words stand at other
// places (a common word paired across two displaced stretches) joins the
// words taken out and put in, so that it does not cut those stretches.
std::vector<Stretch> displaced_stretches(std::span<const Word> old_words, std::span<const Word* const> new_words,
                                         std::span<const std::uint64_t> old_hashes,
                                         std::span<const std::uint64_t> new_hashes, std::span<const EditOp> script) {
  std::vector<std::size_t> taken;
  std::vector<std::size_t> put;
  std::size_t i = 0;
  std::size_t j = 0;
  for (std::size_t p = 0; p < script.size();) {
    if (script[p] != EditOp::Equal) {
      if (script[p] == EditOp::Delete) taken.push_back(i++);
      if (script[p] == EditOp::Insert) put.push_back(j++);
      ++p;
      continue;
    }
    std::size_t length = 0;
    while (p + length < script.size() && script[p + length] == EditOp::Equal) ++length;
    if (length < kMinMovedWords && !in_place(old_words, new_words, Stretch{i, j, length})) {
      for (std::size_t k = 0; k < length; ++k) {
        taken.push_back(i + k);
        put.push_back(j + k);
      }
    }
    i += length;
    j += length;
    p += length;
  }
  std::vector<Stretch> stretches;
  if (taken.empty() || put.empty()) return stretches;
  // First the same word drawn at the same place, then a second diff of the
  // words left; (older, newer) index pairs.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<bool> taken_paired(taken.size(), false);
  std::vector<bool> put_paired(put.size(), false);
  const auto key = [](std::uint64_t hash, std::uint64_t page) { return hash ^ (page * 0x9E3779B97F4A7C15ULL); };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> put_by_word;
  for (std::size_t b = 0; b < put.size(); ++b) {
    put_by_word[key(new_hashes[put[b]], new_words[put[b]]->page)].push_back(b);
  }
  for (std::size_t a = 0; a < taken.size(); ++a) {
    const auto found = put_by_word.find(key(old_hashes[taken[a]], old_words[taken[a]].page));
    if (found == put_by_word.end()) continue;
    std::size_t looked = 0;
    for (const std::size_t b : found->second) {
      if (++looked > kSamePlaceCandidates) break;
      if (put_paired[b] || old_hashes[taken[a]] != new_hashes[put[b]] ||
          !in_place(old_words, new_words, Stretch{taken[a], put[b], 1})) {
        continue;
      }
      pairs.emplace_back(taken[a], put[b]);
      taken_paired[a] = put_paired[b] = true;
      break;
    }
  }
  std::vector<std::size_t> rest_taken;
  std::vector<std::size_t> rest_put;
  std::vector<std::uint64_t> taken_hashes;
  std::vector<std::uint64_t> put_hashes;
  for (std::size_t a = 0; a < taken.size(); ++a) {
    if (taken_paired[a]) continue;
    rest_taken.push_back(taken[a]);
    taken_hashes.push_back(old_hashes[taken[a]]);
  }
  for (std::size_t b = 0; b < put.size(); ++b) {
    if (put_paired[b]) continue;
    rest_put.push_back(put[b]);
    put_hashes.push_back(new_hashes[put[b]]);
  }
  std::vector<EditOp> second;
  diff_texts(taken_hashes, put_hashes, second, 0);
  std::size_t a = 0;
  std::size_t b = 0;
  for (const EditOp op : second) {
    if (op == EditOp::Equal) pairs.emplace_back(rest_taken[a], rest_put[b]);
    if (op != EditOp::Insert) ++a;
    if (op != EditOp::Delete) ++b;
  }
  std::sort(pairs.begin(), pairs.end());
  for (const auto& [old_at, new_at] : pairs) {
    Stretch* last = stretches.empty() ? nullptr : &stretches.back();
    if (last && last->old_at + last->length == old_at && last->new_at + last->length == new_at) {
      ++last->length;
    } else {
      stretches.push_back(Stretch{old_at, new_at, 1});
    }
  }
  return stretches;
}

// The newer words in the order to compare them in: each word that the
// script or a stretch matches with an older word takes that word's place,
// and every other word follows the newer word before it.
std::vector<std::size_t> compared_order(std::span<const EditOp> script, std::span<const Stretch> stretches,
                                        std::size_t old_count, std::size_t new_count) {
  // The stretches' pairs come first; the script's pairs stand where
  // neither word is in one.
  std::vector<std::size_t> match(new_count, kUnmatched);
  std::vector<bool> claimed(old_count, false);
  for (const Stretch& s : stretches) {
    for (std::size_t k = 0; k < s.length; ++k) {
      match[s.new_at + k] = s.old_at + k;
      claimed[s.old_at + k] = true;
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  for (const EditOp op : script) {
    if (op == EditOp::Equal && match[j] == kUnmatched && !claimed[i]) match[j] = i;
    if (op != EditOp::Insert) ++i;
    if (op != EditOp::Delete) ++j;
  }
  // (place, follows a matched word, newer index): a word without a match
  // sorts right after the last matched word before it.
  struct Key {
    std::size_t place;
    bool follower;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(new_count);
  std::size_t place = 0;
  bool seen = false;
  for (std::size_t k = 0; k < new_count; ++k) {
    if (match[k] != kUnmatched) {
      place = match[k];
      seen = true;
      keys.push_back(Key{place, false, k});
    } else {
      // Words before any match come first of all.
      keys.push_back(Key{seen ? place : 0, seen, k});
    }
  }
  std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    return std::tie(x.place, x.follower, x.index) < std::tie(y.place, y.follower, y.index);
  });
  std::vector<std::size_t> order;
  order.reserve(new_count);
  for (const Key& key : keys) order.push_back(key.index);
  return order;
}

// Whether two newer words stand side by side on one line: one page, level
// with each other and no more than a line's height apart.
bool side_by_side(const Word& a, const Word& b) {
  if (a.page != b.page) return false;
  const double ha = a.box.y1 - a.box.y0;
  const double hb = b.box.y1 - b.box.y0;
  const double lower = std::min(ha, hb);
  const double level = std::min(a.box.y1, b.box.y1) - std::max(a.box.y0, b.box.y0);
  if (!(lower > 0) || level < kSamePlaceOverlap * lower) return false;
  const double gap = std::max(a.box.x0, b.box.x0) - std::min(a.box.x1, b.box.x1);
  return gap <= std::max(ha, hb);
}

// The first place in `order` (indexes into `news`) where two newer words
// that stand side by side on one line would be compared in the other order
// than the newer document reads them: words that changed places on a line
// are a change, not a reading of the same text.
std::optional<std::size_t> line_turned_round(std::span<const Word> new_words, std::span<const Word* const> news,
                                             std::span<const std::size_t> order) {
  for (std::size_t t = 1; t < order.size(); ++t) {
    const Word* before = news[order[t - 1]];
    const Word* after = news[order[t]];
    if (before - new_words.data() > after - new_words.data() && side_by_side(*before, *after)) return t;
  }
  return std::nullopt;
}

// A change that a moved stretch makes, and the older word it stands before.
struct PlacedChange {
  std::size_t old_at = 0;
  Change change;
};

// Each moved stretch as the words taken out at its older place (a
// deletion) and the same words put in at its newer one (an insertion, at
// the older word that the next unmoved newer word is paired with). The
// sides without words sit at the paired word after the stretch.
std::vector<PlacedChange> moved_changes(std::span<const Word> old_words, std::span<const Word> new_words,
                                        std::span<const Word* const> news, std::span<const EditOp> script,
                                        std::span<const Move> moved) {
  std::vector<bool> old_moved(old_words.size(), false);
  std::vector<bool> new_moved(new_words.size(), false);
  for (const Move& m : moved) {
    for (std::size_t k = 0; k < m.length; ++k) old_moved[m.old_at + k] = true;
    for (const Word* w : m.words) new_moved[static_cast<std::size_t>(w - new_words.data())] = true;
  }
  std::vector<const Word*> new_of_old(old_words.size(), nullptr);
  std::vector<std::size_t> old_of_new(new_words.size(), kUnmatched);
  for (std::size_t p = 0, i = 0, j = 0; p < script.size(); ++p) {
    if (script[p] == EditOp::Equal) {
      new_of_old[i] = news[j];
      old_of_new[static_cast<std::size_t>(news[j] - new_words.data())] = i;
    }
    if (script[p] != EditOp::Insert) ++i;
    if (script[p] != EditOp::Delete) ++j;
  }
  std::vector<PlacedChange> out;
  std::vector<const Word*> side;
  for (const Move& m : moved) {
    const Word* new_anchor = new_words.empty() ? nullptr : &new_words.back();
    for (std::size_t i = m.old_at + m.length; i < old_words.size(); ++i) {
      if (!old_moved[i] && new_of_old[i] != nullptr) {
        new_anchor = new_of_old[i];
        break;
      }
    }
    side.clear();
    for (std::size_t k = 0; k < m.length; ++k) side.push_back(&old_words[m.old_at + k]);
    PlacedChange deleted{m.old_at, {change_side(side, nullptr), change_side({}, new_anchor), ChangeKind::Deleted}};
    out.push_back(std::move(deleted));

    std::size_t at = old_words.size();
    for (std::size_t n = static_cast<std::size_t>(m.words.back() - new_words.data()) + 1; n < new_words.size(); ++n) {
      if (!new_moved[n] && old_of_new[n] != kUnmatched) {
        at = old_of_new[n];
        break;
      }
    }
    const Word* old_anchor = at < old_words.size() ? &old_words[at] : old_words.empty() ? nullptr : &old_words.back();
    PlacedChange inserted{at, {change_side({}, old_anchor), change_side(m.words, nullptr), ChangeKind::Inserted}};
    out.push_back(std::move(inserted));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const PlacedChange& a, const PlacedChange& b) { return a.old_at < b.old_at; });
  return out;
}

// The script's runs of changed words as changes, with the moved stretches
// among them as their deletions and insertions. `news` is the newer list in
// the order the script was made on.
void group_changes(std::span<const Word> old_words, std::span<const Word> new_words,
                   std::span<const Word* const> news, std::span<const EditOp> script, std::span<const Move> moved,
                   std::vector<Change>& changes) {
  auto old_anchor = [&](std::size_t at) -> const Word* {
    if (at < old_words.size()) return &old_words[at];
    return old_words.empty() ? nullptr : &old_words.back();
  };
  auto new_anchor = [&](std::size_t at) -> const Word* {
    if (at < news.size()) return news[at];
    return news.empty() ? nullptr : news.back();
  };
  std::vector<PlacedChange> placed = moved_changes(old_words, new_words, news, script, moved);
  std::size_t next_move = 0;
  // Adds the moves' changes that stand before older word `at`.
  auto moves_before = [&](std::size_t at) {
    for (; next_move < placed.size() && placed[next_move].old_at < at; ++next_move)
      changes.push_back(std::move(placed[next_move].change));
  };
  std::size_t i = 0;
  std::size_t j = 0;
  std::vector<const Word*> olds;
  std::vector<const Word*> added;
  for (std::size_t p = 0; p < script.size();) {
    if (script[p] == EditOp::Equal) {
      ++i;
      ++j;
      ++p;
      continue;
    }
    moves_before(i + 1);
    olds.clear();
    added.clear();
    for (; p < script.size() && script[p] != EditOp::Equal; ++p) {
      if (script[p] == EditOp::Delete) {
        olds.push_back(&old_words[i++]);
      } else {
        added.push_back(news[j++]);
      }
    }
    Change change;
    change.old_side = change_side(olds, old_anchor(i));
    change.new_side = change_side(added, new_anchor(j));
    change.kind = olds.empty() ? ChangeKind::Inserted : added.empty() ? ChangeKind::Deleted : ChangeKind::Replaced;
    changes.push_back(std::move(change));
  }
  moves_before(SIZE_MAX);
}

}  // namespace

Comparison diff_pages(std::span<const Word> old_words, std::span<const Word> new_words) {
  Comparison result;
  result.old_words = old_words.size();
  result.new_words = new_words.size();
  std::vector<std::uint64_t> old_hashes;
  std::vector<std::uint64_t> new_hashes;
  old_hashes.reserve(old_words.size());
  new_hashes.reserve(new_words.size());
  for (const Word& w : old_words) old_hashes.push_back(hash_word(w.text));
  for (const Word& w : new_words) new_hashes.push_back(hash_word(w.text));
  std::vector<EditOp> script;
  diff_texts(old_hashes, new_hashes, script, 0);

  // Stretches read at another point: the same words drawn at the same
  // place take their older place in the reading; those drawn elsewhere
  // are moves. A stretch cut short where the second diff paired a word
  // with another of its kind is found whole in the next round.
  std::vector<const Word*> news;
  news.reserve(new_words.size());
  for (const Word& w : new_words) news.push_back(&w);
  std::vector<Move> moved;
  std::vector<Stretch> kept;
  for (unsigned round = 0; round < kReadingRounds; ++round) {
    kept.clear();
    std::vector<bool> is_move;
    for (const Stretch& s : displaced_stretches(old_words, news, old_hashes, new_hashes, script)) {
      const bool here = in_place(old_words, news, s);
      if (here || s.length >= kMinMovedWords) {
        kept.push_back(s);
        is_move.push_back(!here);
      }
    }
    if (kept.empty()) break;
    // A stretch whose new place in the reading would turn words of one line
    // round is left where the newer document reads it.
    std::vector<std::size_t> order = compared_order(script, kept, old_words.size(), news.size());
    while (!kept.empty()) {
      const auto turned = line_turned_round(new_words, news, order);
      if (!turned) break;
      const std::size_t a = order[*turned - 1];
      const std::size_t b = order[*turned];
      std::size_t left = 0;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const Stretch& s = kept[k];
        const bool holds = (a >= s.new_at && a < s.new_at + s.length) || (b >= s.new_at && b < s.new_at + s.length);
        if (holds) continue;
        kept[left] = s;
        is_move[left] = is_move[k];
        ++left;
      }
      if (left == kept.size()) left = 0;  // the script's own pairs turn it round
      kept.resize(left);
      is_move.resize(left);
      order = compared_order(script, kept, old_words.size(), news.size());
    }
    if (kept.empty()) break;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (!is_move[k]) continue;
      const Stretch& s = kept[k];
      moved.push_back(Move{s.old_at, s.length,
                           std::vector<const Word*>(news.begin() + static_cast<std::ptrdiff_t>(s.new_at),
                                                    news.begin() + static_cast<std::ptrdiff_t>(s.new_at + s.length))});
    }
    std::vector<const Word*> reordered;
    std::vector<std::uint64_t> hashes;
    reordered.reserve(news.size());
    hashes.reserve(news.size());
    for (const std::size_t k : order) {
      reordered.push_back(news[k]);
      hashes.push_back(new_hashes[k]);
    }
    news = std::move(reordered);
    new_hashes = std::move(hashes);
    script.clear();
    diff_texts(old_hashes, new_hashes, script, 0);
  }
  std::sort(moved.begin(), moved.end(), [](const Move& a, const Move& b) { return a.old_at < b.old_at; });
  group_changes(old_words, new_words, news, script, moved, result.changes);
  return result;
}

}  // namespace vexa::compare
