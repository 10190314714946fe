// JBIG2Decode decoding through jbig2dec.
//
// Before the library sees the data, the segment headers of the globals and
// the page stream are walked here: the page size comes from the page
// information segment, and the sizes the library would allocate or loop over
// (regions, symbol and pattern counts, text region instances, halftone grids)
// are checked and charged against the operation budget. The library then runs
// with an allocator that refuses to hold more than a fixed amount of memory.
#include <fmt/format.h>
#include <jbig2.h>
// jbig2.h defines `inline` away when it is not a macro, as in C++.
#undef inline

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>

#include "filters/jbig2.hpp"
#include "filters/jbig2_detail.hpp"

namespace vexa::filters::jbig2 {

namespace {

constexpr std::uint32_t kUnknownHeight = 0xFFFFFFFF;
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
// More segments than any real stream holds; each costs the library a record.
constexpr std::uint64_t kMaxSegments = 1u << 16;
// Symbols one dictionary may add or export, and symbols over all dictionaries.
constexpr std::uint64_t kMaxDictionarySymbols = 1u << 20;
constexpr std::uint64_t kMaxTotalSymbols = 1u << 22;
// Placements of one text region, and over all text regions.
constexpr std::uint64_t kMaxRegionInstances = 1u << 20;
constexpr std::uint64_t kMaxTotalInstances = 1u << 22;
// Patterns of one pattern dictionary (gray values of a halftone region).
constexpr std::uint64_t kMaxPatterns = 1u << 16;
// Cells of one halftone grid.
constexpr std::uint64_t kMaxHalftoneCells = 1u << 24;
// Work units charged per placement of a text region, a typical glyph's area.
constexpr std::uint64_t kInstanceCharge = 1024;
// Memory the library may hold besides a few copies of the page.
constexpr std::size_t kMemorySlack = std::size_t{64} << 20;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// What the segment walk learns about a stream before it is decoded.
struct Survey {
  bool has_page = false;
  std::uint32_t page_width = 0;
  std::uint32_t page_height = 0;
  // One past the last row of the page's last stripe.
  std::optional<std::uint64_t> stripes_end;
  std::uint64_t segments = 0;
  // The numbers of the segments seen so far, which later ones may refer to.
  std::unordered_set<std::uint32_t> numbers;
  // The largest region and the region pixels of all regions together.
  std::uint32_t region_width = 0;
  std::uint32_t region_height = 0;
  std::uint64_t region_pixels = 0;
  std::uint64_t largest_dictionary = 0;
  std::uint64_t symbols = 0;
  std::uint64_t largest_text_region = 0;
  std::uint64_t instances = 0;
  std::uint64_t largest_pattern_count = 0;
  std::uint32_t grid_width = 0;
  std::uint32_t grid_height = 0;
  std::uint64_t cells = 0;
};

bool is_region(std::uint8_t type) {
  switch (type) {
    case 4:
    case 6:
    case 7:  // text regions
    case 20:
    case 22:
    case 23:  // halftone regions
    case 36:
    case 38:
    case 39:  // generic regions
    case 40:
    case 42:
    case 43:  // generic refinement regions
      return true;
    default:
      return false;
  }
}

// The length of an immediate generic region whose header leaves it open: the
// coded data ends with a marker followed by the four-byte row count.
std::optional<std::size_t> open_region_length(std::span<const std::uint8_t> rest) {
  if (rest.size() < 18) {
    return std::nullopt;
  }
  const bool mmr = (rest[17] & 1) != 0;
  const std::uint8_t first = mmr ? 0x00 : 0xFF;
  const std::uint8_t second = mmr ? 0x00 : 0xAC;
  for (std::size_t i = 18; i + 1 < rest.size(); ++i) {
    if (rest[i] == first && rest[i + 1] == second) {
      if (i + 6 > rest.size()) {
        return std::nullopt;
      }
      return i + 6;
    }
  }
  return std::nullopt;
}

std::string truncated(std::uint32_t number) { return fmt::format("segment {} is cut short", number); }

// Reads the fields that bound the library's work from one segment's data.
std::expected<void, std::string> survey_segment(Survey& survey, std::uint8_t type, std::uint32_t number,
                                                std::span<const std::uint8_t> data, bool in_page_stream) {
  const std::uint8_t* p = data.data();
  if (type == 48) {
    if (data.size() < 19) {
      return std::unexpected(truncated(number));
    }
    if (in_page_stream && !survey.has_page) {
      survey.has_page = true;
      survey.page_width = read32(p);
      survey.page_height = read32(p + 4);
    }
    return {};
  }
  if (type == 50 && in_page_stream) {  // end of stripe
    if (data.size() < 4) {
      return std::unexpected(truncated(number));
    }
    const std::uint64_t end = std::uint64_t{read32(p)} + 1;
    survey.stripes_end = std::max(survey.stripes_end.value_or(0), end);
    return {};
  }
  if (is_region(type)) {
    if (data.size() < 17) {
      return std::unexpected(truncated(number));
    }
    const std::uint32_t w = read32(p);
    const std::uint32_t h = read32(p + 4);
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (pixels > std::uint64_t{survey.region_width} * survey.region_height) {
      survey.region_width = w;
      survey.region_height = h;
    }
    survey.region_pixels = saturating_add(survey.region_pixels, pixels);
  }
  switch (type) {
    case 0: {  // symbol dictionary
      if (data.size() < 2) {
        return std::unexpected(truncated(number));
      }
      const std::uint16_t flags = read16(p);
      const bool huffman = (flags & 1) != 0;
      const bool refine = (flags & 2) != 0;
      const unsigned template_id = (flags >> 10) & 3;
      const bool refinement_template_1 = (flags & 0x1000) != 0;
      std::size_t at = 2;
      if (!huffman) {
        at += template_id == 0 ? 8 : 2;
      }
      if (refine && !refinement_template_1) {
        at += 4;
      }
      if (data.size() < at + 8) {
        return std::unexpected(truncated(number));
      }
      const std::uint64_t exported = read32(p + at);
      const std::uint64_t added = read32(p + at + 4);
      survey.largest_dictionary = std::max({survey.largest_dictionary, exported, added});
      survey.symbols = saturating_add(survey.symbols, std::max(exported, added));
      return {};
    }
    case 4:
    case 6:
    case 7: {  // text region
      if (data.size() < 19) {
        return std::unexpected(truncated(number));
      }
      const std::uint16_t flags = read16(p + 17);
      std::size_t at = 19;
      if ((flags & 1) != 0) {
        at += 2;
      }
      if ((flags & 2) != 0 && (flags & 0x8000) == 0) {
        at += 4;
      }
      if (data.size() < at + 4) {
        return std::unexpected(truncated(number));
      }
      const std::uint64_t count = read32(p + at);
      survey.largest_text_region = std::max(survey.largest_text_region, count);
      survey.instances = saturating_add(survey.instances, count);
      return {};
    }
    case 16: {  // pattern dictionary
      if (data.size() < 7) {
        return std::unexpected(truncated(number));
      }
      survey.largest_pattern_count = std::max(survey.largest_pattern_count, std::uint64_t{read32(p + 3)} + 1);
      return {};
    }
    case 20:
    case 22:
    case 23: {  // halftone region
      if (data.size() < 17 + 1 + 16) {
        return std::unexpected(truncated(number));
      }
      const std::uint32_t gw = read32(p + 18);
      const std::uint32_t gh = read32(p + 22);
      const std::uint64_t cells = std::uint64_t{gw} * gh;
      if (cells > std::uint64_t{survey.grid_width} * survey.grid_height) {
        survey.grid_width = gw;
        survey.grid_height = gh;
      }
      survey.cells = saturating_add(survey.cells, cells);
      return {};
    }
    default:
      return {};
  }
}

// Walks the segments of an embedded stream (or of its globals).
std::expected<void, std::string> survey_stream(Survey& survey, std::span<const std::uint8_t> data,
                                               bool in_page_stream) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::span<const std::uint8_t> rest = data.subspan(pos);
    // A few bytes of white space after the last segment are tolerated.
    if (rest.size() < 11 && std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) {
          return b == '\n' || b == '\r' || b == ' ' || b == '\t' || b == '\f';
        })) {
      return {};
    }
    if (++survey.segments > kMaxSegments) {
      return std::unexpected(fmt::format("more than {} segments", kMaxSegments));
    }
    if (rest.size() < 6) {
      return std::unexpected("a segment header is cut short");
    }
    const std::uint32_t number = read32(rest.data());
    const std::uint8_t flags = rest[4];
    const std::uint8_t type = flags & 0x3F;
    std::size_t at = 5;
    std::uint64_t referred = rest[at] >> 5;
    if (referred == 7) {
      if (rest.size() < at + 4) {
        return std::unexpected(truncated(number));
      }
      referred = read32(rest.data() + at) & 0x1FFFFFFF;
      at += 4 + static_cast<std::size_t>((referred + 8) / 8);
    } else if (referred > 4) {
      return std::unexpected(fmt::format("segment {} has an invalid referred-to segment count", number));
    } else {
      at += 1;
    }
    const std::uint64_t number_size = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    const std::uint64_t header_rest = referred * number_size + ((flags & 0x40) != 0 ? 4 : 1) + 4;
    if (at > rest.size() || header_rest > rest.size() - at) {
      return std::unexpected(truncated(number));
    }
    for (std::uint64_t i = 0; i < referred; ++i) {
      const std::uint8_t* p = rest.data() + at + i * number_size;
      const std::uint32_t target = number_size == 1 ? p[0] : number_size == 2 ? read16(p) : read32(p);
      if (!survey.numbers.contains(target)) {
        return std::unexpected(
            fmt::format("segment {} refers to segment {}, which is missing", number, target));
      }
    }
    survey.numbers.insert(number);
    at += static_cast<std::size_t>(header_rest);
    const std::uint32_t length = read32(rest.data() + at - 4);
    const std::span<const std::uint8_t> body = rest.subspan(at);
    std::size_t data_length = length;
    if (length == kUnknownLength) {
      if (type != 38 && type != 39) {
        return std::unexpected(fmt::format("segment {} has no data length", number));
      }
      const auto open = open_region_length(body);
      if (!open) {
        return std::unexpected(truncated(number));
      }
      data_length = *open;
    } else if (length > body.size()) {
      return std::unexpected(truncated(number));
    }
    if (auto surveyed = survey_segment(survey, type, number, body.first(data_length), in_page_stream);
        !surveyed) {
      return surveyed;
    }
    pos += at + data_length;
    if (type == 51) {  // end of file
      return {};
    }
  }
  return {};
}

// Checks the walk's findings against the decoder's bounds.
std::expected<void, Error> check_bounds(const Survey& survey) {
  if (std::uint64_t{survey.region_width} * survey.region_height > kMaxPagePixels) {
    return std::unexpected(Error::unsupported(
        fmt::format("JBIG2 regions of {} × {} pixels", survey.region_width, survey.region_height)));
  }
  if (survey.largest_dictionary > kMaxDictionarySymbols || survey.symbols > kMaxTotalSymbols) {
    return std::unexpected(Error::unsupported(fmt::format(
        "JBIG2 symbol dictionaries of {} symbols", std::max(survey.largest_dictionary, survey.symbols))));
  }
  if (survey.largest_text_region > kMaxRegionInstances || survey.instances > kMaxTotalInstances) {
    return std::unexpected(
        Error::unsupported(fmt::format("JBIG2 text regions of {} symbol instances",
                                       std::max(survey.largest_text_region, survey.instances))));
  }
  if (survey.largest_pattern_count > kMaxPatterns) {
    return std::unexpected(Error::unsupported(
        fmt::format("JBIG2 pattern dictionaries of {} patterns", survey.largest_pattern_count)));
  }
  if (std::uint64_t{survey.grid_width} * survey.grid_height > kMaxHalftoneCells) {
    return std::unexpected(Error::unsupported(
        fmt::format("JBIG2 halftone grids of {} × {} cells", survey.grid_width, survey.grid_height)));
  }
  return {};
}

// jbig2dec's allocator hooks: every block carries its size in front so that
// the bytes held can be counted and capped.
struct CappedAllocator {
  Jbig2Allocator hooks;  // first, so the library's pointer is this object's
  std::size_t cap = 0;
  std::size_t held = 0;
  bool refused = false;

  static constexpr std::size_t kHeader = alignof(std::max_align_t);

  static CappedAllocator* self(Jbig2Allocator* a) { return reinterpret_cast<CappedAllocator*>(a); }

  static void* allocate(Jbig2Allocator* a, std::size_t size) {
    CappedAllocator* s = self(a);
    if (size > s->cap - s->held) {
      s->refused = true;
      return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
      s->refused = true;
      return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    s->held += size;
    return block + kHeader;
  }

  static void release(Jbig2Allocator* a, void* p) {
    if (p == nullptr) {
      return;
    }
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    self(a)->held -= size;
    std::free(block);
  }

  static void* reallocate(Jbig2Allocator* a, void* p, std::size_t size) {
    if (p == nullptr) {
      return allocate(a, size);
    }
    CappedAllocator* s = self(a);
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    if (size > old && size - old > s->cap - s->held) {
      s->refused = true;
      return nullptr;
    }
    auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (moved == nullptr) {
      s->refused = true;
      return nullptr;
    }
    std::memcpy(moved, &size, sizeof size);
    s->held = s->held - old + size;
    return moved + kHeader;
  }

  explicit CappedAllocator(std::size_t limit) : hooks{&allocate, &release, &reallocate}, cap(limit) {}
};

// The first fatal message of the library, or failing that its last warning.
struct Messages {
  std::string fatal;
  std::string warning;

  static void collect(void* data, const char* msg, Jbig2Severity severity, std::uint32_t) {
    auto* self = static_cast<Messages*>(data);
    if (msg == nullptr) {
      return;
    }
    if (severity == JBIG2_SEVERITY_FATAL) {
      if (self->fatal.empty()) {
        self->fatal = msg;
      }
    } else if (severity == JBIG2_SEVERITY_WARNING) {
      self->warning = msg;
    }
  }

  std::string text(const CappedAllocator& allocator) const {
    if (allocator.refused) {
      return fmt::format("the decoder needs more than {} bytes of memory", allocator.cap);
    }
    if (!fatal.empty()) {
      return fatal;
    }
    if (!warning.empty()) {
      return warning;
    }
    return "the page could not be decoded";
  }
};

struct ContextDeleter {
  void operator()(Jbig2Ctx* ctx) const { jbig2_ctx_free(ctx); }
};
struct GlobalDeleter {
  void operator()(Jbig2GlobalCtx* ctx) const { jbig2_global_ctx_free(ctx); }
};

Error corrupt(std::string detail) { return Error::corrupt(kFilterName, std::move(detail)); }

Error spend_all(std::uint64_t& budget) {
  budget = 0;
  return Error::image_budget();
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> decode(std::span<const std::uint8_t> data,
                                                       std::optional<std::span<const std::uint8_t>> globals,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint64_t limit, std::uint64_t& budget) {
  return detail::decode_with_memory_cap(data, globals, width, height, limit, budget, std::nullopt);
}

std::expected<std::vector<std::uint8_t>, Error> detail::decode_with_memory_cap(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> globals,
    std::uint32_t width, std::uint32_t height, std::uint64_t limit, std::uint64_t& budget,
    std::optional<std::size_t> memory_cap) {
  if (height == 0) {
    return std::vector<std::uint8_t>{};
  }
  if (budget == 0) {
    return std::unexpected(Error::image_budget());
  }
  const std::uint64_t input = saturating_add(data.size(), globals ? globals->size() : 0);
  const std::uint64_t input_cost = saturating_mul(4, input);
  if (budget < input_cost) {
    return std::unexpected(spend_all(budget));
  }
  budget -= input_cost;

  Survey survey;
  if (globals) {
    if (auto walked = survey_stream(survey, *globals, false); !walked) {
      return std::unexpected(corrupt(fmt::format("in the globals: {}", walked.error())));
    }
  }
  if (auto walked = survey_stream(survey, data, true); !walked) {
    return std::unexpected(corrupt(walked.error()));
  }
  if (!survey.has_page) {
    return std::unexpected(corrupt("no page information segment"));
  }
  // A striped page of unknown height ends with the last row of its last
  // stripe.
  const bool open_height = survey.page_height == kUnknownHeight;
  if (open_height && !survey.stripes_end) {
    return std::unexpected(corrupt("a page of unknown height without an end of stripe"));
  }
  const std::uint64_t page_height = open_height ? *survey.stripes_end : survey.page_height;
  if (survey.page_width != width || page_height != height) {
    return std::unexpected(corrupt(fmt::format("a page of {} × {} pixels for an image of {} × {}",
                                               survey.page_width, page_height, width, height)));
  }
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > kMaxPagePixels) {
    return std::unexpected(Error::unsupported(fmt::format("JBIG2 pages of {} × {} pixels", width, height)));
  }
  const std::uint64_t stride = (std::uint64_t{width} + 7) / 8;
  const std::uint64_t page_bytes = stride * height;
  if (page_bytes > limit) {
    return std::unexpected(Error::limit_exceeded(limit));
  }
  if (auto bounded = check_bounds(survey); !bounded) {
    return std::unexpected(bounded.error());
  }

  // The work of the page: its pixels, every region's pixels, the placements
  // of text regions and the cells of halftone grids.
  std::uint64_t work = pixels;
  work = saturating_add(work, survey.region_pixels);
  work = saturating_add(work, saturating_mul(survey.instances, kInstanceCharge));
  work = saturating_add(work, saturating_mul(survey.cells, 64));
  if (budget < work) {
    return std::unexpected(spend_all(budget));
  }
  budget -= work;

  CappedAllocator allocator(memory_cap.value_or(static_cast<std::size_t>(4 * page_bytes) + kMemorySlack));
  Messages messages;
  auto fail = [&]() -> Error {
    if (budget == 0) {
      return Error::image_budget();
    }
    return corrupt(messages.text(allocator));
  };

  std::unique_ptr<Jbig2GlobalCtx, GlobalDeleter> global_ctx;
  if (globals) {
    Jbig2Ctx* raw =
        jbig2_ctx_new(&allocator.hooks, JBIG2_OPTIONS_EMBEDDED, nullptr, &Messages::collect, &messages);
    if (raw == nullptr) {
      return std::unexpected(fail());
    }
    if (jbig2_data_in(raw, globals->data(), globals->size()) < 0) {
      jbig2_ctx_free(raw);
      return std::unexpected(fail());
    }
    global_ctx.reset(jbig2_make_global_ctx(raw));
  }
  std::unique_ptr<Jbig2Ctx, ContextDeleter> ctx(jbig2_ctx_new(
      &allocator.hooks, JBIG2_OPTIONS_EMBEDDED, global_ctx.get(), &Messages::collect, &messages));
  if (!ctx) {
    return std::unexpected(fail());
  }
  if (jbig2_data_in(ctx.get(), data.data(), data.size()) < 0) {
    return std::unexpected(fail());
  }
  if (jbig2_complete_page(ctx.get()) < 0) {
    return std::unexpected(fail());
  }
  Jbig2Image* image = jbig2_page_out(ctx.get());
  if (image == nullptr) {
    return std::unexpected(fail());
  }
  const std::uint32_t got_width = image->width;
  const std::uint32_t got_height = image->height;
  // The library grows a page of unknown height a stripe at a time, so its
  // image may have rows below the last stripe; they are not part of the page.
  const bool size_matches = open_height ? got_height >= height : got_height == height;
  if (got_width != width || !size_matches || image->stride < stride) {
    jbig2_release_page(ctx.get(), image);
    return std::unexpected(corrupt(fmt::format("a page of {} × {} pixels for an image of {} × {}", got_width,
                                               got_height, width, height)));
  }

  // JBIG2 paints black as 1; PDF's 1-bit images use 0 for black. The bits
  // after the last pixel of each row are 0.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(page_bytes));
  const std::uint8_t tail_mask =
      (width & 7) == 0 ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(0xFF << (8 - (width & 7)));
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = image->data + std::size_t{y} * image->stride;
    std::uint8_t* dst = out.data() + std::size_t{y} * stride;
    for (std::size_t i = 0; i < stride; ++i) {
      dst[i] = static_cast<std::uint8_t>(~src[i]);
    }
    dst[stride - 1] &= tail_mask;
  }
  jbig2_release_page(ctx.get(), image);
  return out;
}

}  // namespace vexa::filters::jbig2
