// Filter chains read from stream dictionaries, and the decoding entry points
// of the object layer. Each entry point decodes again from the encoded bytes.
#include "cos/stream_data.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "cos/saturating.hpp"

namespace vexa::cos {

namespace {

using filters::Filter;
using FilterError = filters::Error;

// The text filter_chain reports when /Filter has the wrong shape; an absent or null /Filter is not
// an error and never leads here.
constexpr std::string_view kUnreadableFilter = "/Filter is not a name or an array of names";

// Keeps only the display text of the filter error. Code that must tell a reached limit from
// damaged data has to look at error.kind() before converting, as stream_bytes does.
Error decode_error(const FilterError& error) { return Error::decode(error.display()); }

// The five parameters of one filter, each from `dict` when it holds an
// Integer or an integral finite Real, else the default.
filters::DecodeParams read_params(const Dictionary* dict) {
  filters::DecodeParams params;
  if (dict == nullptr) return params;
  auto read = [dict](std::string_view key, std::int64_t& field) {
    // A missing or unusable value leaves the field at the default that DecodeParams gives it. No
    // range is checked here.
    if (auto value = dict->get_integer(key)) field = *value;
  };
  read("Predictor", params.predictor);
  read("Colors", params.colors);
  read("BitsPerComponent", params.bits_per_component);
  read("Columns", params.columns);
  read("EarlyChange", params.early_change);
  return params;
}

// The parameter dictionaries of /DecodeParms: one per array element, null
// for elements that are neither a dictionary nor a stream.
std::vector<const Dictionary*> param_dictionaries(const Dictionary& dict) {
  // The list is matched to the filters by position, hence the null placeholders: dropping one
  // would shift the parameters of all later filters. A single dictionary becomes a list of one and
  // so serves the first filter only. The pointers lead into `dict` and must not outlive it.
  std::vector<const Dictionary*> out;
  const Object* parms = dict.get("DecodeParms");
  if (parms == nullptr) return out;
  if (const Dictionary* single = parms->as_dictionary()) {
    out.push_back(single);
  } else if (const Array* items = parms->as_array()) {
    out.reserve(items->size());
    for (const Object& item : *items) {
      if (const Dictionary* d = item.as_dictionary()) {
        out.push_back(d);
      } else if (const Stream* s = item.as_stream()) {
        out.push_back(&s->dict);
      } else {
        out.push_back(nullptr);
      }
    }
  }
  return out;
}

// A stream without filters: a copy of its content when within the limit.
std::expected<Bytes, FilterError> copy_within(BytesView content, std::uint64_t limit) {
  // Content of exactly `limit` bytes still passes; the size is checked before anything is copied.
  if (content.size() > limit) return std::unexpected(FilterError::limit_exceeded(limit));
  return Bytes(content.begin(), content.end());
}

std::expected<Bytes, Error> lift(std::expected<Bytes, FilterError> result) {
  if (!result) return std::unexpected(decode_error(result.error()));
  return std::move(*result);
}

// Lenient or strict decoding of the whole chain, or of its first filter.
std::expected<Bytes, Error> decode_chain(const Stream& stream, std::uint64_t limit, bool strict,
                                         bool first_only) {
  auto chain = stream.filter_chain();
  if (!chain) return std::unexpected(decode_error(chain.error()));
  limit = filters::cap_limit(limit);
  const BytesView content = stream.data.bytes();
  // Must come before first(1) below, which needs a chain of at least one filter.
  if (chain->empty()) return lift(copy_within(content, limit));
  std::span<const Filter> filters_used = *chain;
  if (first_only) filters_used = filters_used.first(1);
  return lift(filters::decode(filters_used, content, limit, false, 0, strict).result);
}

// Hands back the filter error unconverted, together with the bytes produced, because stream_bytes
// needs the error's kind and a count to charge even when decoding failed. An unreadable chain or a
// refused copy counts as 0 bytes.
DecodeResult decode_budgeted_impl(const Stream& stream, std::uint64_t limit, bool strict) {
  auto chain = stream.filter_chain();
  if (!chain) return {std::unexpected(std::move(chain.error())), 0};
  limit = filters::cap_limit(limit);
  const BytesView content = stream.data.bytes();
  if (chain->empty()) {
    auto copied = copy_within(content, limit);
    const std::uint64_t produced = copied ? content.size() : 0;
    return {std::move(copied), produced};
  }
  filters::DecodeOutcome outcome = filters::decode(*chain, content, limit, true, limit, strict);
  return {std::move(outcome.result), outcome.produced};
}

}  // namespace

// Nothing is encoded or checked here: `bytes` must already be in the form that the /Filter of
// `dict` describes, and the dictionary is kept as given.
Stream Stream::create(Dictionary dict, Bytes bytes) {
  return Stream{std::move(dict), SharedBytes::adopt(std::move(bytes))};
}

std::expected<std::vector<Filter>, FilterError> Stream::filter_chain() const {
  if (const Object* value = dict.get("Filter")) {
    bool readable = value->is_null() || value->as_name().has_value();
    if (const Array* items = value->as_array()) {
      // One element that is not a name refuses the whole chain. An empty array passes and gives an
      // empty chain, so the content counts as unfiltered.
      readable = std::ranges::all_of(*items, [](const Object& item) { return item.as_name().has_value(); });
    }
    if (!readable) return std::unexpected(FilterError::unsupported(std::string(kUnreadableFilter)));
  }
  return filter_chain_params(dict);
}

// Cannot report a bad /Filter: whatever is not a name is left out. Matching names to parameters by
// position relies on every array element being a name, which filter_chain checks before it calls
// this.
std::vector<Filter> Stream::filter_chain_params(const Dictionary& dict) {
  std::vector<std::string_view> names;
  if (const Object* value = dict.get("Filter")) {
    if (auto name = value->as_name()) {
      names.push_back(*name);
    } else if (const Array* items = value->as_array()) {
      for (const Object& item : *items) {
        if (auto n = item.as_name()) names.push_back(*n);
      }
    }
  }
  const std::vector<const Dictionary*> params = param_dictionaries(dict);

  std::vector<Filter> chain;
  chain.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Crypt is handled by decryption, not here; its /DecodeParms entry still
    // counts so that the later filters find theirs.
    if (names[i] == "Crypt") continue;
    // With /Filter [/Crypt /FlateDecode] and /DecodeParms [null << /Predictor 12 >>], i = 0 is
    // skipped and i = 1 takes params[1], so the chain is one filter with predictor 12. Filters
    // past the end of the parameter list get the defaults.
    const Dictionary* own = i < params.size() ? params[i] : nullptr;
    chain.push_back(Filter{Filter::from_name(names[i]), read_params(own)});
  }
  return chain;
}

std::expected<Bytes, Error> Stream::decode(std::uint64_t limit) const {
  return decode_chain(*this, limit, false, false);
}

std::expected<Bytes, Error> Stream::decode_strict() const {
  return decode_chain(*this, kMaxDecodedBytes, true, false);
}

// Strict, unlike decode(). "First" means first after Crypt has been left out; a stream without
// filters yields a copy of its content.
std::expected<Bytes, Error> Stream::decode_first_filter(std::uint64_t limit) const {
  return decode_chain(*this, limit, true, true);
}

// The caller owns `counter` and passes it by reference, so one counter can run through several
// calls.
std::expected<Bytes, Error> Stream::decode_with_budget(std::uint64_t limit, std::uint64_t& counter) const {
  auto chain = filter_chain();
  if (!chain) return std::unexpected(decode_error(chain.error()));
  return lift(filters::decode_with_budget(*chain, data.bytes(), filters::cap_limit(limit), counter, false));
}

DecodeResult Stream::decode_budgeted(std::uint64_t limit) const {
  return decode_budgeted_impl(*this, limit, false);
}

DecodeResult Stream::decode_budgeted_strict(std::uint64_t limit) const {
  return decode_budgeted_impl(*this, limit, true);
}

// Judges by the filter names alone and decodes nothing, so a true result does not promise that the
// data are intact.
bool Stream::decodable() const {
  auto chain = filter_chain();
  if (!chain) return false;
  if (chain->empty()) return true;
  // For a single filter this span is empty and the test below passes, leaving the decision to the
  // last filter. JBIG2Decode and CCITTFaxDecode are let through by name in that last place only.
  const auto all_but_last = std::span<const Filter>(*chain).first(chain->size() - 1);
  if (!std::ranges::all_of(all_but_last, [](const Filter& f) { return f.kind.is_general(); })) return false;
  const filters::FilterKind& last = chain->back().kind;
  return last.is_general() || last.tag == filters::FilterKind::JBIG2Decode ||
         last.tag == filters::FilterKind::CCITTFaxDecode;
}

std::expected<Bytes, Error> stream_bytes(StreamBudget& budget, const Stream& stream, std::uint64_t cap,
                                         const Decoder& decoder) {
  // An empty stream goes on even with nothing left, and the decoder then runs with a limit of 0.
  if (budget.remaining == 0 && !stream.data.empty()) {
    return std::unexpected(decode_error(FilterError::limit_exceeded(budget.limit)));
  }
  // Strictly less: when cap and remainder are equal, the budget counts as what stopped the
  // decoding. With 100 left, a cap of 30 that is hit leaves 70; a cap of 100 that is hit leaves 0
  // and reports budget.limit.
  const bool capped = cap < budget.remaining;
  DecodeResult decoded = decoder(stream, capped ? cap : budget.remaining);
  if (decoded.result) {
    // The decoder comes from the caller and may report more than it was allowed; a plain
    // subtraction would then wrap round to a huge budget.
    budget.remaining = saturating_sub(budget.remaining, decoded.produced);
    return std::move(*decoded.result);
  }
  const FilterError& error = decoded.result.error();
  // Damaged data are charged too, for what was produced before the failure, so that many broken
  // streams cannot be decoded at no cost to the budget.
  if (error.kind() != FilterError::Kind::LimitExceeded) {
    budget.remaining = saturating_sub(budget.remaining, decoded.produced);
    return std::unexpected(decode_error(error));
  }
  if (capped) {
    // The cap stopped the decoding: charge the cap, report the decoder's limit.
    budget.remaining = saturating_sub(budget.remaining, cap);
    return std::unexpected(decode_error(error));
  }
  // The budget itself ran out.
  budget.remaining = 0;
  // A new error is built because the decoder was handed only the remainder: with 40 left of a
  // budget of 100, its own error could name 40, while the caller should read 100.
  return std::unexpected(decode_error(FilterError::limit_exceeded(budget.limit)));
}

}  // namespace vexa::cos
