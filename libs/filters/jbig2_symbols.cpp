// JBIG2 symbol coding: connected components become symbols of a dictionary,
// placed on the page by text regions; whatever is not placed goes into a
// generic region. Exact pixel matches only, so nothing is ever lost.
#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "filters/jbig2.hpp"
#include "filters/jbig2_detail.hpp"
#include "filters/mq.hpp"

namespace vexa::filters::jbig2 {

namespace {

// Turns one-bit pages into JBIG2 segment streams by coding repeated shapes once and placing them
// by reference. analyse_page finds runs of black pixels, joins them into components and gives
// equal small components one symbol; encode_page_symbols then writes page information, an optional
// dictionary, text regions and a generic region for the remainder. For several pages,
// encode_symbols builds a shared dictionary first, and encode_pages_with_globals codes the pages
// against it. Symbol ids tie the steps together: shared symbols come first, the page's own follow,
// and both follow the order in which their dictionary was written. An empty optional means that
// this coding gives no result.
constexpr std::size_t kMaxRuns = std::size_t{1} << 20;
// Counts one byte per pixel, so a symbol of the largest size, 256 by 256, takes 65536 bytes and
// 256 of those fill the budget.
constexpr std::uint64_t kMaxSymbolBytes = std::uint64_t{1} << 24;
constexpr std::size_t kMaxSymbols = 65536;
// Applies to each side of a component's box; a component over it in either direction is listed in
// large and coded as plain pixels.
constexpr std::uint32_t kMaxSymbolSide = 256;
constexpr std::uint32_t kMaxIds = 32767;
constexpr std::size_t kMaxPlacementsPerRegion = 10000;
// With a full shared dictionary a page still has 32767 - 16383 = 16384 ids for its own symbols
// before it reaches kMaxIds.
constexpr std::size_t kMaxGlobalSymbols = 16383;

using IntegerStates = std::array<mq::State, mq::kIntegerStates>;

// Differences are computed in 64 bits and narrowed here, so one that doesn't fit makes the caller
// give up instead of wrapping.
std::optional<std::int32_t> to_i32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Union-find over run indices; the root of a set is its smallest index.
struct Forest {
  std::vector<std::uint32_t> parent;

  // Each run starts as its own root.
  explicit Forest(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) {
      parent[i] = static_cast<std::uint32_t>(i);
    }
  }
  // Each step points a node at its grandparent, which shortens the path for later lookups without
  // recursion. Roots aren't changed, so the smallest-index rule holds.
  std::uint32_t find(std::uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  // The smaller root wins. analyse_page depends on this: it meets a component's root before the
  // component's other runs.
  void join(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) {
      return;
    }
    if (a < b) {
      parent[b] = a;
    } else {
      parent[a] = b;
    }
  }
};

// Symbols by exact match, looked up through a hash of size and pixels.
class SymbolIndex {
 public:
  // The hash only narrows the search; size and pixels are compared too, so a collision can't merge
  // different shapes. The vector passed must hold, at the same indices, the symbols that were
  // given to add.
  std::optional<std::uint32_t> find(const std::vector<Symbol>& symbols, std::uint32_t width,
                                    std::uint32_t height, std::span<const std::uint8_t> pixels) const {
    const auto [first, last] = map_.equal_range(symbol_hash(width, height, pixels));
    for (auto it = first; it != last; ++it) {
      const Symbol& s = symbols[it->second];
      if (s.width == width && s.height == height && std::ranges::equal(s.bitmap, pixels)) {
        return it->second;
      }
    }
    return std::nullopt;
  }
  void add(const Symbol& symbol, std::uint32_t index) {
    map_.emplace(symbol_hash(symbol.width, symbol.height, symbol.bitmap), index);
  }

 private:
  std::unordered_multimap<std::uint64_t, std::uint32_t> map_;
};

// Paints a component's runs into a bitmap whose top-left pixel is (x0, y0).
void paint(const PageAnalysis& analysis, const Component& component, std::vector<std::uint8_t>& bitmap,
           std::uint32_t stride, std::uint32_t x0, std::uint32_t y0) {
  // Sets pixels to 1 and leaves the others alone, so several components can be painted into one
  // zeroed bitmap. No run may start above y0 or left of x0, since the subtractions are unsigned.
  for (std::uint64_t i = component.first; i < component.end; ++i) {
    const Run& run = analysis.runs[analysis.component_runs[i]];
    std::uint8_t* row = bitmap.data() + std::size_t{run.row - y0} * stride;
    std::fill(row + (run.start - x0), row + (run.end - x0), 1);
  }
}

// The leftmost pixel is the top bit and a 0 bit is black. Pixel 10 is in byte 1 and is shifted
// down by 7 - 2 = 5.
bool pixel_is_black(std::span<const std::uint8_t> row, std::uint32_t x) {
  return ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
}

}  // namespace

// The size is mixed in before the pixels, so that a 2 by 3 and a 3 by 2 shape with the same bytes
// feed different input to the hash.
std::uint64_t symbol_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
  // FNV-1a over the size and the pixels.
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](std::uint8_t byte) {
    h ^= byte;
    h *= 0x100000001b3ull;
  };
  for (int shift = 24; shift >= 0; shift -= 8) {
    mix(static_cast<std::uint8_t>(width >> shift));
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    mix(static_cast<std::uint8_t>(height >> shift));
  }
  for (std::uint8_t p : pixels) {
    mix(p);
  }
  return h;
}

// Works in passes that each need the one before: runs, connections, boxes, grouped runs, symbols.
// Returns nothing for a zero width or when a limit is passed. Bytes after the last full row are
// ignored.
std::optional<PageAnalysis> analyse_page(std::span<const std::uint8_t> data, std::uint32_t width) {
  if (width == 0) {
    return std::nullopt;
  }
  const std::size_t stride = detail::row_bytes(width);
  const std::size_t rows = data.size() / stride;
  if (rows > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  PageAnalysis a;

  // Runs of black pixels, row by row; whole white bytes are skipped.
  for (std::size_t r = 0; r < rows; ++r) {
    const auto row = data.subspan(r * stride, stride);
    std::uint32_t x = 0;
    while (x < width) {
      // On the last byte this may carry x past width, which just ends the row.
      if ((x & 7) == 0 && row[x >> 3] == 0xFF) {
        x += 8;
        continue;
      }
      if (!pixel_is_black(row, x)) {
        ++x;
        continue;
      }
      const std::uint32_t start = x;
      while (x < width && pixel_is_black(row, x)) {
        // A whole black byte is taken only if its 8 pixels lie inside the row, as x becomes the
        // run's exclusive end. With width 12, the byte at x = 8 is walked pixel by pixel and the
        // run ends at 12, not 16.
        if ((x & 7) == 0 && x + 8 <= width && row[x >> 3] == 0x00) {
          x += 8;
        } else {
          ++x;
        }
      }
      if (a.runs.size() == kMaxRuns) {
        return std::nullopt;
      }
      a.runs.push_back({static_cast<std::uint32_t>(r), start, x});
    }
  }

  // 8-connectivity between the runs of adjacent rows.
  Forest forest(a.runs.size());
  // The range of the previous row that has runs; empty before the first such row.
  std::size_t prev_begin = 0;
  std::size_t prev_end = 0;
  std::size_t i = 0;
  while (i < a.runs.size()) {
    const std::uint32_t row = a.runs[i].row;
    std::size_t row_end = i;
    while (row_end < a.runs.size() && a.runs[row_end].row == row) {
      ++row_end;
    }
    // Rows without black pixels leave no runs, so the previous group may lie further up; only
    // directly adjacent rows can connect.
    if (prev_end > prev_begin && a.runs[prev_begin].row + 1 == row) {
      std::size_t j = prev_begin;
      for (std::size_t c = i; c < row_end; ++c) {
        const Run& run = a.runs[c];
        // Ends are exclusive, so equality still means a diagonal touch: a run [2, 5) above and [5,
        // 9) below meet at pixels 4 and 5. Skipped runs end too far left for later runs of this
        // row as well, so j never moves back.
        while (j < prev_end && a.runs[j].end < run.start) {
          ++j;
        }
        // Starts from j without advancing it, because one run above may touch several runs below.
        for (std::size_t k = j; k < prev_end && a.runs[k].start <= run.end; ++k) {
          forest.join(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(k));
        }
      }
    }
    prev_begin = i;
    prev_end = row_end;
    i = row_end;
  }

  // Components with their boxes, and their runs grouped in run order.
  std::vector<std::uint32_t> component_of(a.runs.size());
  for (std::size_t r = 0; r < a.runs.size(); ++r) {
    const Run& run = a.runs[r];
    const std::uint32_t root = forest.find(static_cast<std::uint32_t>(r));
    // The root is the first run of its set in row order, so the component exists before its other
    // runs arrive, and y0 is final from the start.
    if (root == r) {
      component_of[r] = static_cast<std::uint32_t>(a.components.size());
      a.components.push_back({0, 0, run.start, run.end, run.row, run.row + 1});
    } else {
      component_of[r] = component_of[root];
      Component& c = a.components[component_of[r]];
      c.x0 = std::min(c.x0, run.start);
      c.x1 = std::max(c.x1, run.end);
      c.y1 = std::max(c.y1, run.row + 1);
    }
    ++a.components[component_of[r]].end;  // counts runs for now
  }
  // Turns the counts into ranges. Counts 3 and 2 give first = end = 0 and first = end = 3; the
  // next loop then uses end as a write position and leaves it at 3 and 5.
  std::uint64_t offset = 0;
  for (Component& c : a.components) {
    const std::uint64_t count = c.end;
    c.first = offset;
    c.end = offset;
    offset += count;
  }
  a.component_runs.resize(a.runs.size());
  for (std::size_t r = 0; r < a.runs.size(); ++r) {
    Component& c = a.components[component_of[r]];
    a.component_runs[c.end++] = static_cast<std::uint32_t>(r);
  }

  // Distinct small components become symbols.
  SymbolIndex index;
  std::uint64_t symbol_bytes = 0;
  std::vector<std::uint8_t> bitmap;
  for (std::size_t ci = 0; ci < a.components.size(); ++ci) {
    const Component& c = a.components[ci];
    const std::uint32_t w = c.x1 - c.x0;
    const std::uint32_t h = c.y1 - c.y0;
    if (w > kMaxSymbolSide || h > kMaxSymbolSide) {
      a.large.push_back(static_cast<std::uint32_t>(ci));
      continue;
    }
    // The bitmap holds one byte per pixel and is cleared for each component, as paint writes only
    // the black ones.
    bitmap.assign(std::size_t{w} * h, 0);
    paint(a, c, bitmap, w, c.x0, c.y0);
    std::uint32_t symbol = 0;
    if (auto found = index.find(a.symbols, w, h, bitmap)) {
      symbol = *found;
    } else {
      // Gives up on the whole page rather than returning an analysis that lacks some symbols.
      if (symbol_bytes + bitmap.size() > kMaxSymbolBytes || a.symbols.size() >= kMaxSymbols) {
        return std::nullopt;
      }
      symbol_bytes += bitmap.size();
      symbol = static_cast<std::uint32_t>(a.symbols.size());
      // Uses starts at 0 because the shared path below counts this first instance too.
      a.symbols.push_back({bitmap, w, h, 0});
      index.add(a.symbols.back(), symbol);
    }
    // Taken only after the push_back above, which may move the vector's elements. The counter
    // stops at its maximum instead of wrapping to 0.
    Symbol& s = a.symbols[symbol];
    if (s.uses != std::numeric_limits<std::uint32_t>::max()) {
      ++s.uses;
    }
    a.instances.push_back({symbol, static_cast<std::uint32_t>(ci)});
  }
  return a;
}

// Symbols must come sorted by height, then width: each run of equal heights forms one height
// class, and heights and widths are coded as differences. A symbol's position here becomes its id
// within the dictionary.
std::optional<std::vector<std::uint8_t>> symbol_dictionary_data(std::span<const Symbol* const> symbols) {
  const std::uint64_t n = symbols.size();
  // The count is later coded as a signed 32-bit integer.
  if (n > 0x7FFFFFFF) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out = {0, 0};  // arithmetic coding, template 0, no refinement
  write_at_pixels(out);
  for (int repeat = 0; repeat < 2; ++repeat) {  // exported, then new symbols
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(n >> shift));
    }
  }

  mq::Encoder encoder;
  // These states carry over from symbol to symbol, so later shapes profit from the statistics of
  // earlier ones.
  std::vector<mq::State> generic(detail::kGenericStates, 0);
  IntegerStates iadh{}, iadw{}, iaex{};
  std::vector<std::uint8_t> rows;
  std::uint32_t previous_height = 0;
  std::size_t i = 0;
  while (i < symbols.size()) {
    const std::uint32_t height = symbols[i]->height;
    const auto dh = to_i32(std::int64_t{height} - previous_height);
    if (!dh) {
      return std::nullopt;
    }
    encoder.encode_integer(iadh, dh);
    previous_height = height;
    // Widths restart from 0 in each height class. Widths 5, 7 and 7 are coded as 5, 2 and 0.
    std::uint32_t previous_width = 0;
    for (; i < symbols.size() && symbols[i]->height == height; ++i) {
      const Symbol& s = *symbols[i];
      const auto dw = to_i32(std::int64_t{s.width} - previous_width);
      if (!dw) {
        return std::nullopt;
      }
      encoder.encode_integer(iadw, dw);
      previous_width = s.width;
      // Three padded rows: the current one and the two above (0 above the
      // symbol's first row).
      const std::size_t span = std::size_t{s.width} + 2 * detail::kRowPad;
      rows.assign(3 * span, 0);
      std::uint8_t* cur = rows.data();
      std::uint8_t* up = cur + span;
      std::uint8_t* up2 = up + span;
      for (std::uint32_t y = 0; y < s.height; ++y) {
        std::copy_n(s.bitmap.data() + std::size_t{y} * s.width, s.width, cur + detail::kRowPad);
        detail::code_row_pixels(encoder, generic, cur + detail::kRowPad, up + detail::kRowPad,
                                up2 + detail::kRowPad, s.width);
        // Rotates the three buffers. The oldest becomes the next current row without clearing,
        // since the copy above overwrites all its pixels between the pads.
        std::uint8_t* reused = up2;
        up2 = up;
        up = cur;
        cur = reused;
      }
    }
    // The out-of-band value ends the height class; a decoder reads widths until it meets one.
    encoder.encode_integer(iadw, std::nullopt);
  }
  // Export flags are run lengths that begin with symbols not exported: 0 of those, then all n
  // exported.
  encoder.encode_integer(iaex, 0);
  encoder.encode_integer(iaex, static_cast<std::int32_t>(n));
  const std::vector<std::uint8_t> coded = std::move(encoder).finish();
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// Codes placements strip by strip, where a strip is 1, 2, 4 or 8 rows for log_strips 0 to 3. Each
// t is the symbol's bottom row on the page and is made relative to top. Ids must be below
// symbol_count, which fixes the id length.
std::optional<std::vector<std::uint8_t>> text_region_data(std::span<const Placement> placements,
                                                          std::uint32_t symbol_count, std::uint32_t width,
                                                          std::uint32_t top, std::uint32_t height,
                                                          unsigned log_strips) {
  if (placements.size() > 0xFFFFFFFFu || log_strips > 3) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  write_region_info(out, width, height, 0, top);
  out.push_back(0);
  // The strip size sits in bits 2 and 3 of the flags. The zero bits choose arithmetic coding
  // without refinement, the bottom-left reference corner and OR as the combination.
  out.push_back(static_cast<std::uint8_t>(log_strips * 4));
  const auto count = static_cast<std::uint32_t>(placements.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(count >> shift));
  }

  unsigned code_length = 0;
  // Finds the fewest bits that can tell the ids apart: 5 symbols need 3 bits, 4 need 2, and a
  // single one needs 0.
  while (code_length < 32 && (std::uint64_t{1} << code_length) < symbol_count) {
    ++code_length;
  }
  const std::int64_t strips = std::int64_t{1} << log_strips;
  auto relative_t = [&](const Placement& p) -> std::uint32_t { return p.t > top ? p.t - top : 0; };
  std::vector<Placement> order(placements.begin(), placements.end());
  // Strips must ascend, and within a strip the order is by s alone, whatever the exact row.
  std::ranges::stable_sort(order, [&](const Placement& a, const Placement& b) {
    const std::uint32_t sa = relative_t(a) >> log_strips;
    const std::uint32_t sb = relative_t(b) >> log_strips;
    return sa != sb ? sa < sb : a.s < b.s;
  });

  mq::Encoder encoder;
  IntegerStates iadt{}, iafs{}, iads{}, iait{};
  std::vector<mq::State> iaid(std::size_t{1} << code_length, 0);
  // The initial strip position, which the strip differences below start from.
  encoder.encode_integer(iadt, 0);
  std::int64_t strip_t = 0;
  std::int64_t first_s = 0;
  std::size_t i = 0;
  while (i < order.size()) {
    const std::uint32_t strip = relative_t(order[i]) >> log_strips;
    const std::int64_t base = std::int64_t{strip} * strips;
    // Both values are multiples of the strip size, so the division is exact. With 4-row strips, a
    // relative t of 13 lies in strip 3 with base 12; coming from 0, dt is 3 and the offset coded
    // within the strip is 1.
    const auto dt = to_i32((base - strip_t) / strips);
    if (!dt) {
      return std::nullopt;
    }
    encoder.encode_integer(iadt, dt);
    strip_t = base;
    bool first = true;
    std::int64_t cur_s = 0;
    for (; i < order.size() && (relative_t(order[i]) >> log_strips) == strip; ++i) {
      const Placement& p = order[i];
      if (first) {
        // A strip's first symbol is coded relative to the first symbol of the strip before, not to
        // the last one placed.
        const auto fs = to_i32(std::int64_t{p.s} - first_s);
        if (!fs) {
          return std::nullopt;
        }
        encoder.encode_integer(iafs, fs);
        first_s = p.s;
        first = false;
      } else {
        const auto ds = to_i32(std::int64_t{p.s} - cur_s);
        if (!ds) {
          return std::nullopt;
        }
        encoder.encode_integer(iads, ds);
      }
      // One-row strips leave no offset to code, and a decoder doesn't expect one.
      if (log_strips > 0) {
        const auto it = to_i32(std::int64_t{relative_t(p)} - strip_t);
        if (!it) {
          return std::nullopt;
        }
        encoder.encode_integer(iait, it);
      }
      // Walks a binary tree from its root at 1, top bit first, so each bit is coded with a state
      // chosen by the bits before it. The last state used is below 2^code_length, which is the
      // size of iaid.
      std::size_t prev = 1;
      for (unsigned b = code_length; b-- > 0;) {
        const bool bit = ((p.id >> b) & 1) != 0;
        encoder.encode_bit(iaid[prev], bit);
        prev = (prev << 1) | (bit ? 1 : 0);
      }
      // A decoder also advances to the symbol's last column. After a symbol at s = 10 with width 5
      // this is 14, so a next one at 17 is coded as 3.
      cur_s = std::int64_t{p.s} + p.width - 1;
    }
    encoder.encode_integer(iads, std::nullopt);
  }
  const std::vector<std::uint8_t> coded = std::move(encoder).finish();
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// Builds one page's segments. Symbols used fewer than min_uses times, and not shared, are left to
// the generic region. With globals, the result refers to segment 0, which it doesn't contain.
std::optional<std::vector<std::uint8_t>> encode_page_symbols(const PageAnalysis& analysis,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t min_uses,
                                                             const PageGlobals* globals) {
  auto global_id = [&](std::size_t symbol) -> std::optional<std::uint32_t> {
    if (globals != nullptr && symbol < globals->ids.size() && globals->ids[symbol].first) {
      return globals->ids[symbol].second;
    }
    return std::nullopt;
  };

  std::vector<std::uint32_t> local;
  for (std::size_t s = 0; s < analysis.symbols.size(); ++s) {
    if (!global_id(s) && analysis.symbols[s].uses >= min_uses) {
      local.push_back(static_cast<std::uint32_t>(s));
    }
  }
  const std::uint64_t g = globals != nullptr ? globals->count : 0;
  const std::uint64_t total = g + local.size();
  if (total < 2 || total > kMaxIds) {
    return std::nullopt;
  }
  // The order symbol_dictionary_data needs; the ids given out below follow it.
  std::ranges::stable_sort(local, [&](std::uint32_t a, std::uint32_t b) {
    const Symbol& sa = analysis.symbols[a];
    const Symbol& sb = analysis.symbols[b];
    return sa.height != sb.height ? sa.height < sb.height : sa.width < sb.width;
  });
  std::vector<std::optional<std::uint32_t>> ids(analysis.symbols.size());
  for (std::size_t s = 0; s < analysis.symbols.size(); ++s) {
    ids[s] = global_id(s);
  }
  for (std::size_t k = 0; k < local.size(); ++k) {
    // Own symbols are numbered after all g shared ones, matching the text regions, which refer to
    // the shared dictionary first.
    ids[local[k]] = static_cast<std::uint32_t>(g + k);
  }

  std::vector<std::uint32_t> residue = analysis.large;
  std::vector<Placement> placements;
  bool uses_globals = false;
  for (const Instance& instance : analysis.instances) {
    const Component& c = analysis.components[instance.component];
    if (const auto id = ids[instance.symbol]) {
      // Placed by left column and bottom row; y1 is exclusive, hence the - 1.
      placements.push_back({*id, c.x0, c.y1 - 1, c.x1 - c.x0, c.y1 - c.y0});
      uses_globals = uses_globals || *id < g;
    } else {
      residue.push_back(instance.component);
    }
  }
  // Without a single shared symbol placed, referring to the shared dictionary gains nothing.
  if (globals != nullptr && !uses_globals) {
    return std::nullopt;
  }

  std::optional<std::vector<std::uint8_t>> dictionary;
  if (!local.empty()) {
    std::vector<const Symbol*> sorted;
    sorted.reserve(local.size());
    for (std::uint32_t s : local) {
      sorted.push_back(&analysis.symbols[s]);
    }
    dictionary = symbol_dictionary_data(sorted);
    if (!dictionary) {
      return std::nullopt;
    }
  }

  // Ordering by row first keeps each group in a band of the page, so its region covers few rows.
  std::ranges::stable_sort(
      placements, [](const Placement& a, const Placement& b) { return a.t != b.t ? a.t < b.t : a.s < b.s; });
  std::vector<std::vector<std::uint8_t>> regions;
  for (std::size_t begin = 0; begin < placements.size(); begin += kMaxPlacementsPerRegion) {
    const auto group =
        std::span(placements).subspan(begin, std::min(kMaxPlacementsPerRegion, placements.size() - begin));
    std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t bottom = 0;
    for (const Placement& p : group) {
      // The symbol's top row: t = 9 with height 4 covers rows 6 to 9, so y0 is 6.
      const std::uint32_t y0 = p.t + 1 >= p.height ? p.t + 1 - p.height : 0;
      top = std::min(top, y0);
      bottom = std::max(bottom, p.t);
    }
    if (bottom < top) {
      return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> best;
    // The best strip size depends on how the baselines scatter, so all four are coded and the
    // smallest result is kept; on a tie the smaller strip wins.
    for (unsigned log = 0; log <= 3; ++log) {
      auto data =
          text_region_data(group, static_cast<std::uint32_t>(total), width, top, bottom - top + 1, log);
      if (data && (!best || data->size() < best->size())) {
        best = std::move(data);
      }
    }
    if (!best) {
      return std::nullopt;
    }
    regions.push_back(std::move(*best));
  }

  std::vector<std::uint8_t> out;
  // Number 0 belongs to the shared dictionary if there is one. The page information comes next,
  // then the page's own dictionary, so that one is number 1 or 2.
  std::uint32_t number = globals != nullptr ? 1 : 0;
  write_segment(out, 1, number++, kSegmentPageInformation, {}, false, page_information_data(width, height));
  std::optional<std::uint8_t> dictionary_number;
  if (dictionary) {
    dictionary_number = static_cast<std::uint8_t>(number);
    write_segment(out, 1, number++, kSegmentSymbolDictionary, {}, true, *dictionary);
  }
  for (std::size_t r = 0; r < regions.size(); ++r) {
    // True while a later text region will still refer to the same dictionaries.
    const bool keep = r + 1 < regions.size();
    std::vector<ReferredSegment> referred;
    if (globals != nullptr) {
      referred.push_back({0, keep});
    }
    if (dictionary_number) {
      referred.push_back({*dictionary_number, keep});
    }
    write_segment(out, 1, number++, kSegmentImmediateTextRegion, referred, false, regions[r]);
  }
  // Large components and unplaced symbols share one region, cut to the box around them.
  if (!residue.empty()) {
    std::uint32_t x0 = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t y0 = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
    for (std::uint32_t ci : residue) {
      const Component& c = analysis.components[ci];
      x0 = std::min(x0, c.x0);
      y0 = std::min(y0, c.y0);
      x1 = std::max(x1, c.x1);
      y1 = std::max(y1, c.y1);
    }
    const std::uint32_t w = x1 - x0;
    const std::uint32_t h = y1 - y0;
    std::vector<std::uint8_t> bitmap(std::size_t{w} * h, 0);
    for (std::uint32_t ci : residue) {
      paint(analysis, analysis.components[ci], bitmap, w, x0, y0);
    }
    const std::vector<std::uint8_t> coded = code_generic_bitmap(bitmap, w, h);
    write_segment(out, 1, number++, kSegmentImmediateLosslessGenericRegion, {}, false,
                  generic_region_data(w, h, x0, y0, coded));
  }
  return out;
}

// Stops at the first page that fails and passes on its error.
std::expected<void, Error> validated_pages(std::span<const PageInput> pages) {
  for (const PageInput& page : pages) {
    if (auto checked = detail::check_encoding_input(page.data, page.width, page.height); !checked) {
      return checked;
    }
  }
  return {};
}

// Gives one entry per page, in page order; an entry is empty when the page can't be analysed or
// neither attempt gives a stream.
std::vector<std::optional<std::vector<std::uint8_t>>> encode_pages_with_globals(
    std::span<const PageInput> pages, std::span<const Symbol> table,
    std::span<const std::pair<bool, std::uint32_t>> mapping, std::uint32_t global_count) {
  SymbolIndex index;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Only shapes that made it into the shared dictionary are indexed, so a match on a page always
    // has a global id.
    if (i < mapping.size() && mapping[i].first) {
      index.add(table[i], static_cast<std::uint32_t>(i));
    }
  }
  std::vector<Symbol> lookup(table.begin(), table.end());
  std::vector<std::optional<std::vector<std::uint8_t>>> out;
  out.reserve(pages.size());
  for (const PageInput& page : pages) {
    const std::size_t size = std::size_t{page.height} * detail::row_bytes(page.width);
    const auto analysis =
        page.data.size() >= size ? analyse_page(page.data.first(size), page.width) : std::nullopt;
    if (!analysis) {
      out.emplace_back();
      continue;
    }
    PageGlobals globals;
    globals.count = global_count;
    globals.ids.resize(analysis->symbols.size(), {false, 0});
    for (std::size_t s = 0; s < analysis->symbols.size(); ++s) {
      const Symbol& symbol = analysis->symbols[s];
      if (const auto entry = index.find(lookup, symbol.width, symbol.height, symbol.bitmap)) {
        globals.ids[s] = {true, mapping[*entry].second};
      }
    }
    std::optional<std::vector<std::uint8_t>> best;
    // Putting single-use symbols in the dictionary may cost more or less than leaving them to the
    // generic region, so both are tried.
    for (std::uint32_t min_uses : {1u, 2u}) {
      auto stream = encode_page_symbols(*analysis, page.width, page.height, min_uses, &globals);
      if (stream && (!best || stream->size() < best->size())) {
        best = std::move(stream);
      }
    }
    out.push_back(std::move(best));
  }
  return out;
}

// Only invalid input is an error. An empty optional means that there are no pages or fewer than
// two shapes are shared, or that the dictionary couldn't be coded.
std::expected<std::optional<SharedSymbols>, Error> encode_symbols(std::span<const PageInput> pages) {
  if (auto valid = validated_pages(pages); !valid) {
    return std::unexpected(valid.error());
  }
  if (pages.empty()) {
    return std::nullopt;
  }

  // Every distinct shape over all pages, counted once per page.
  std::vector<Symbol> table;
  SymbolIndex index;
  std::uint64_t table_bytes = 0;
  for (const PageInput& page : pages) {
    const std::size_t size = std::size_t{page.height} * detail::row_bytes(page.width);
    const auto analysis = analyse_page(page.data.first(size), page.width);
    if (!analysis) {
      continue;
    }
    for (const Symbol& symbol : analysis->symbols) {
      // A page lists each distinct symbol once, so uses counts pages here, not instances.
      if (const auto found = index.find(table, symbol.width, symbol.height, symbol.bitmap)) {
        Symbol& entry = table[*found];
        if (entry.uses != std::numeric_limits<std::uint32_t>::max()) {
          ++entry.uses;
        }
        continue;
      }
      // Once the table is full, new shapes are passed over but known ones still count. A shape
      // left out can still go into a page's own dictionary.
      if (table_bytes + symbol.bitmap.size() > kMaxSymbolBytes || table.size() >= kMaxSymbols) {
        continue;
      }
      table_bytes += symbol.bitmap.size();
      table.push_back({symbol.bitmap, symbol.width, symbol.height, 1});
      index.add(table.back(), static_cast<std::uint32_t>(table.size() - 1));
    }
  }

  std::vector<std::uint32_t> candidates;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].uses >= 2) {
      candidates.push_back(static_cast<std::uint32_t>(i));
    }
  }
  if (candidates.size() < 2) {
    return std::nullopt;
  }
  // Sorted by use first so that the cut drops the least shared shapes; the second sort restores
  // the height and width order the dictionary needs.
  std::ranges::stable_sort(candidates,
                           [&](std::uint32_t a, std::uint32_t b) { return table[a].uses > table[b].uses; });
  if (candidates.size() > kMaxGlobalSymbols) {
    candidates.resize(kMaxGlobalSymbols);
  }
  std::ranges::stable_sort(candidates, [&](std::uint32_t a, std::uint32_t b) {
    return table[a].height != table[b].height ? table[a].height < table[b].height
                                              : table[a].width < table[b].width;
  });

  std::vector<std::pair<bool, std::uint32_t>> mapping(table.size(), {false, 0});
  std::vector<const Symbol*> dictionary;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    // The position in the dictionary is the global id; mapping leads to it from the table index.
    mapping[candidates[k]] = {true, static_cast<std::uint32_t>(k)};
    dictionary.push_back(&table[candidates[k]]);
  }
  const auto data = symbol_dictionary_data(dictionary);
  if (!data) {
    return std::nullopt;
  }
  SharedSymbols result;
  // Segment 0 on page 0, which JBIG2 reserves for segments that belong to no single page; the page
  // streams refer to it by that number.
  write_segment(result.globals, 0, 0, kSegmentSymbolDictionary, {}, true, *data);
  result.pages =
      encode_pages_with_globals(pages, table, mapping, static_cast<std::uint32_t>(candidates.size()));
  return result;
}

}  // namespace vexa::filters::jbig2
