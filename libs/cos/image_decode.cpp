// Decoding of image XObjects under an operation-wide work budget.
//
// Operations that decode many images (conversion, optimisation, redaction)
// get one budget sized from the document; the general filters, the fax and
// JBIG2 decoders and the per-image charge below all draw on its counter, so a
// small file cannot make one operation decode without end.
#include <algorithm>
#include <limits>

#include "cos/document.hpp"
#include "cos/saturating.hpp"
#include "filters/ccitt.hpp"
#include "filters/jbig2.hpp"

namespace vexa::cos {

namespace {

using filters::FilterKind;

// Every operation may do this much work, plus 8192 units per byte of data.
constexpr std::uint64_t kBaseBudget = 17'179'869'184;
// A document of 1 MiB gets 2^34 + 8192 * 2^20 = 25,769,803,776 units.
constexpr std::uint64_t kBudgetPerByte = 8192;
// Documents this large get an unlimited budget.
constexpr std::uint64_t kUnlimitedFrom = std::uint64_t{1} << 51;
// 8192 units times 2^51 bytes is 2^64, one past this value, so kUnlimitedFrom is where the product
// stops fitting in 64 bits.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
// Image sizes are below 2^32.
constexpr std::int64_t kSizeEnd = std::int64_t{1} << 32;

Error decode_error(const filters::Error& error) { return Error::decode(error.display()); }

std::expected<Bytes, Error> lift(std::expected<Bytes, filters::Error> result) {
  if (!result) return std::unexpected(decode_error(result.error()));
  return std::move(*result);
}

// An Integer, or a finite Real without fraction, after following references.
std::optional<std::int64_t> number_of(const Document& document, const Dictionary& dict,
                                      std::string_view key) {
  // A missing key, a fraction such as 8.5 and a value that is no number all give nullopt; 8.0
  // gives 8.
  const Object* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  return document.resolve(*value)->as_integral();
}

// Callers cast to std::uint32_t only after this test, so the upper bound keeps those casts from
// dropping bits.
bool is_size(std::optional<std::int64_t> value) { return value && *value >= 0 && *value < kSizeEnd; }

// Only the last filter counts, since that is the one whose output is the image; an empty chain
// ends with nothing.
bool ends_with(const std::vector<filters::Filter>& chain, FilterKind::Tag tag) {
  return !chain.empty() && chain.back().kind.tag == tag;
}

// Whether a stream's byte range lies inside its buffer.
bool valid_range(const SharedBytes& data) {
  // With start <= end established, decode_budget can subtract the two without wrapping around.
  return data.buffer() != nullptr && data.start() <= data.end() && data.end() <= data.buffer()->size();
}

}  // namespace

// The numbers come in the overlay's own iteration order and include slots that hold no value,
// which decode_budget passes over.
std::vector<std::uint32_t> Document::overlay_numbers() const {
  std::vector<std::uint32_t> numbers;
  numbers.reserve(overlay_.size());
  for (const auto& [number, slot] : overlay_) numbers.push_back(number);
  return numbers;
}

// Sums the source file and the overlay's streams with saturating arithmetic, so a huge total ends
// at the unlimited case instead of wrapping to a small budget. The skipped count starts at 0.
DecodeBudget Document::decode_budget() const {
  // Changed streams count with their own bytes (and again inside the file
  // when their bytes still lie there).
  std::uint64_t total = 0;
  for (const auto& [number, slot] : overlay_) {
    if (slot.value == nullptr) continue;
    const Stream* stream = slot.value->as_stream();
    if (stream != nullptr && valid_range(stream->data)) {
      total = saturating_add(total, stream->data.end() - stream->data.start());
    }
  }
  total = saturating_add(total, source_ != nullptr ? source_->size() : 0);
  if (total >= kUnlimitedFrom) return {kUnlimited, 0};
  return {saturating_add(kBaseBudget, saturating_mul(kBudgetPerByte, total)), 0};
}

// Finds the index k of the last filter that is not Crypt and returns a copy of the DecodeParms
// entry at k. For Filter [FlateDecode CCITTFaxDecode Crypt], k is 1. A Filter that is a single
// name, or an array of nothing but Crypt, leaves k at 0.
Dictionary Document::last_decode_parms(const Dictionary& dict) const {
  std::size_t k = 0;
  if (const Object* filter = dict.get("Filter")) {
    if (const Array* items = filter->as_array()) {
      // The test decrements after comparing, so the unsigned index ends at 0 and an empty array is
      // never indexed.
      for (std::size_t i = items->size(); i-- > 0;) {
        if (!(*items)[i].is_name("Crypt")) {
          k = i;
          break;
        }
      }
    }
  }
  const Object* parms = dict.get("DecodeParms");
  if (parms == nullptr) return {};
  const ObjectPtr resolved = resolve(*parms);
  // Returns by value because the dictionary may belong to a resolved object that is held only
  // inside this call.
  auto dictionary_of = [](const Object& value) -> Dictionary {
    if (const Dictionary* d = value.as_dictionary()) return *d;
    if (const Stream* s = value.as_stream()) return s->dict;
    return {};
  };
  if (const Array* items = resolved->as_array()) {
    // An array shorter than the filter list means the last filter has no parameters.
    return k < items->size() ? dictionary_of(*resolve((*items)[k])) : Dictionary{};
  }
  // A lone dictionary belongs to the first filter, so it is not applied to a later one.
  return k == 0 ? dictionary_of(*resolved) : Dictionary{};
}

// Reports only which object holds the globals, without loading it. Globals given directly rather
// than by reference give nullopt, as does an unreadable filter chain.
std::optional<ObjectId> Document::jbig2_globals(const Stream& stream) const {
  auto chain = stream.filter_chain();
  if (!chain || !ends_with(*chain, FilterKind::JBIG2Decode)) return std::nullopt;
  const Dictionary parms = last_decode_parms(stream.dict);
  const Object* globals = parms.get("JBIG2Globals");
  return globals != nullptr ? globals->as_reference() : std::nullopt;
}

// A null pointer is a success meaning the image has no globals; an error means they exist but
// could not be decoded. Decoding them draws on the caller's budget, while a cache hit costs
// nothing.
std::expected<std::shared_ptr<const Bytes>, Error> Document::load_jbig2_globals(const Dictionary& dict,
                                                                                DecodeBudget& budget) const {
  const Dictionary parms = last_decode_parms(dict);
  const Object* value = parms.get("JBIG2Globals");
  if (value == nullptr) return nullptr;
  // Only unchanged objects are cached: a changed one may change again.
  const std::optional<ObjectId> id = value->as_reference();
  const bool cacheable = id.has_value() && !overlay_.contains(id->number);
  if (cacheable) {
    if (auto cached = jbig2_globals(id->number)) return cached;
  }
  const ObjectPtr resolved = resolve(*value);
  const Stream* globals = resolved->as_stream();
  if (globals == nullptr) return nullptr;
  const Stream q = resolve_stream_params(*globals);
  auto decoded = q.decode_with_budget(kMaxGlobalsBytes, budget.remaining);
  if (!decoded) {
    const Error& error = decoded.error();
    const std::string reason = error.kind == ErrorKind::Decode ? error.message : error.fmt();
    return std::unexpected(Error::decode(msg::jbig2_globals_unreadable(reason)));
  }
  auto shared = std::make_shared<const Bytes>(std::move(*decoded));
  // Globals whose parameters had to be resolved depend on other objects too.
  if (cacheable && Dictionary::equals(q.dict, globals->dict)) {
    // The lock is taken only after decoding, so two threads may decode the same globals; the later
    // one replaces the entry. The sum therefore leaves out an entry with this number and counts
    // the new bytes in its place.
    std::lock_guard lock(jbig2_globals_cache_->mutex);
    std::uint64_t held = shared->size();
    for (const auto& [number, bytes] : jbig2_globals_cache_->entries) {
      if (number != id->number) held = saturating_add(held, bytes->size());
    }
    // Globals that would push the cache past its limit are still returned, just not kept; nothing
    // is evicted for them.
    if (held <= kMaxCachedGlobalsBytes) jbig2_globals_cache_->entries[id->number] = shared;
  }
  return shared;
}

std::optional<filters::ccitt::Params> ccitt_params(const Document& document, const Stream& stream) {
  auto chain = stream.filter_chain();
  if (!chain || !ends_with(*chain, FilterKind::CCITTFaxDecode)) return std::nullopt;
  const Dictionary d = document.last_decode_parms(stream.dict);
  // A value of the wrong type counts as absent and takes the fallback.
  auto flag = [&](std::string_view key, bool fallback) {
    const Object* value = d.get(key);
    if (value == nullptr) return fallback;
    return document.resolve(*value)->as_bool().value_or(fallback);
  };
  filters::ccitt::Params p;
  p.k = number_of(document, d, "K").value_or(0);
  // These fallbacks are the PDF defaults, so a fax image without Columns is taken to be 1728
  // pixels wide.
  p.columns = number_of(document, d, "Columns").value_or(1728);
  p.rows = number_of(document, d, "Rows").value_or(0);
  p.end_of_line = flag("EndOfLine", false);
  p.encoded_byte_align = flag("EncodedByteAlign", false);
  p.end_of_block = flag("EndOfBlock", true);
  p.black_is_1 = flag("BlackIs1", false);
  return p;
}

// Charges the smaller of the pixel count and eight times the decoded bytes. A 1000 x 1000 image
// costs 1,000,000 units whether it has 1 bit per pixel (125,000 bytes) or 8; if only 10 bytes came
// out, it costs 80.
std::expected<Bytes, Error> charge_image_decode(DecodeBudget& budget, const Stream& stream, Bytes bytes) {
  if (!stream.decodable()) return bytes;
  // The JBIG2 decoder charged the page itself.
  if (ends_with(Stream::filter_chain_params(stream.dict), FilterKind::JBIG2Decode)) return bytes;
  const auto width = stream.dict.get_integer("Width");
  const auto height = stream.dict.get_integer("Height");
  std::uint64_t pixels = 0;
  if (width && height && *width >= 0 && *height >= 0) {
    pixels = saturating_mul(static_cast<std::uint64_t>(*width), static_cast<std::uint64_t>(*height));
  }
  const std::uint64_t cost = std::min(saturating_mul(8, bytes.size()), pixels);
  // A cost equal to what remains is still paid. A larger one empties the budget, so one image too
  // many also ends the operation's further decoding work.
  if (budget.remaining < cost) {
    budget.remaining = 0;
    ++budget.skipped;
    return std::unexpected(decode_error(filters::Error::image_budget()));
  }
  budget.remaining -= cost;
  return bytes;
}

std::expected<Bytes, Error> Stream::decode_leading_filters(std::uint64_t limit,
                                                           std::span<const filters::Filter> chain,
                                                           std::size_t count, std::uint64_t& counter) const {
  const BytesView raw = data.bytes();
  if (count == 0) return Bytes(raw.begin(), raw.end());
  // Taking more filters than the span holds would be undefined behaviour, so the count is clamped
  // first.
  count = std::min(count, chain.size());
  return lift(filters::decode_with_budget(chain.first(count), raw, limit, counter, false));
}

// The lambda gathers every early return into one result, so that charging and the skipped count
// happen in one place below. JBIG2 and fax images run their leading filters first and then their
// own decoder; the rest go through the whole chain at once.
std::expected<Bytes, Error> Document::decode_image_stream(DecodeBudget& budget, const Stream& stream,
                                                          std::uint64_t limit) const {
  const Stream s = resolve_stream_params(stream);
  auto decode = [&]() -> std::expected<Bytes, Error> {
    auto chain = s.filter_chain();
    if (!chain) return std::unexpected(decode_error(chain.error()));
    const std::uint64_t cap = filters::cap_limit(limit);
    const auto height = number_of(*this, s.dict, "Height");

    if (ends_with(*chain, FilterKind::JBIG2Decode)) {
      const auto width = number_of(*this, s.dict, "Width");
      if (!is_size(width) || !is_size(height))
        return std::unexpected(Error::decode(std::string(msg::kJbig2SizeInvalid)));
      std::shared_ptr<const Bytes> globals;
      Bytes data;
      // Loading the globals may use up the budget, hence the second test before the leading
      // filters. With nothing left, the decoder is called with empty data and a zero counter, and
      // its answer becomes the result.
      if (budget.remaining != 0) {
        auto loaded = load_jbig2_globals(s.dict, budget);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        globals = std::move(*loaded);
        if (budget.remaining != 0) {
          // The subtraction cannot wrap, because ends_with has shown the chain to be non-empty.
          auto leading = s.decode_leading_filters(cap, *chain, chain->size() - 1, budget.remaining);
          if (!leading) return std::unexpected(std::move(leading.error()));
          data = std::move(*leading);
        }
      }
      // Keeps absent globals apart from a globals stream that decoded to no bytes.
      std::optional<std::span<const std::uint8_t>> globals_view;
      if (globals != nullptr) globals_view = std::span<const std::uint8_t>(*globals);
      return lift(filters::jbig2::decode(data, globals_view, static_cast<std::uint32_t>(*width),
                                         static_cast<std::uint32_t>(*height), cap, budget.remaining));
    }

    std::optional<filters::ccitt::Params> params = ccitt_params(*this, s);
    if (!params) return s.decode_with_budget(cap, budget.remaining);
    // The decoder lays out rows by Columns while the image is read by Width, so a missing or
    // different Width is an error.
    const auto width = number_of(*this, s.dict, "Width");
    if (!width || *width != params->columns) {
      return std::unexpected(Error::decode(std::string(msg::kFaxColumnsNotWidth)));
    }
    // A negative width needs rows wider than any limit.
    const std::uint64_t row_bytes =
        params->columns < 0
            ? kUnlimited
            : std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(params->columns) + 7) / 8);
    // With 1728 columns a row takes 216 bytes, so a cap of 1,000,000 bytes allows 4629 rows. The
    // minimum of 1 keeps zero columns from dividing by zero.
    const std::uint64_t max_rows = cap / row_bytes;
    const std::uint64_t rows = is_size(height) ? std::min(static_cast<std::uint64_t>(*height), max_rows) : 0;

    // The input is only a view, so the buffer for the leading filters' output is declared outside
    // the branch and lives until the fax decoder has run.
    const BytesView raw = s.data.bytes();
    Bytes leading;
    BytesView input = raw;
    if (chain->size() > 1) {
      auto decoded =
          filters::decode_with_budget(std::span<const filters::Filter>(*chain).first(chain->size() - 1), raw,
                                      cap, budget.remaining, false);
      if (!decoded) return std::unexpected(decode_error(decoded.error()));
      leading = std::move(*decoded);
      input = leading;
    }
    // The row count from Height, already held to the cap, is passed as its own argument, so the
    // stream's Rows is not handed on.
    params->rows = 0;
    return lift(filters::ccitt::decode(input, *params, static_cast<std::uint32_t>(rows), budget.remaining));
  };

  auto result = decode();
  if (result) return charge_image_decode(budget, stream, std::move(*result));
  // Counts failures that left the budget empty. A refusal by charge_image_decode counts itself and
  // has already returned, so no image is counted twice.
  if (budget.remaining == 0 && stream.decodable()) ++budget.skipped;
  return result;
}

// Runs the whole chain through the general decoder, without the separate JBIG2 and fax handling or
// the Width checks of decode_image_stream, but charges and counts skips the same way.
std::expected<Bytes, Error> Document::decode_stream_partial(DecodeBudget& budget, const Stream& stream,
                                                            std::uint64_t limit) const {
  const Stream s = resolve_stream_params(stream);
  auto result = s.decode_with_budget(limit, budget.remaining);
  if (result) return charge_image_decode(budget, stream, std::move(*result));
  if (budget.remaining == 0 && stream.decodable()) ++budget.skipped;
  return result;
}

}  // namespace vexa::cos
