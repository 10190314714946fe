// LZW streams re-encoded with Flate, and Flate for unencoded streams.
#include "optimize/streams.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <utility>

#include "filters/filter.hpp"
#include "filters/flate.hpp"
#include "optimize/internal.hpp"
#include "optimize/passes.hpp"

namespace vexa::optimize {
namespace {

using internal::saturating_mul;

using filters::FilterKind;

bool is_lzw_name(std::string_view name) { return name == "LZWDecode" || name == "LZW"; }

bool type_is(const cos::Dictionary& dict, std::string_view type) {
  const cos::Object* value = dict.get("Type");
  return value != nullptr && value->is_name(type);
}

// The parameter dictionary of each of `stages` filters from a direct
// /DecodeParms: none for every stage when it is absent or null; a direct
// dictionary only for a chain of one; a direct array of one dictionary or
// null per stage. None for anything else (references included).
std::optional<std::vector<std::optional<cos::Dictionary>>> stage_parameters(const cos::Dictionary& dict,
                                                                            std::size_t stages) {
  std::vector<std::optional<cos::Dictionary>> out(stages);
  const cos::Object* parms = dict.get("DecodeParms");
  if (parms == nullptr || parms->is_null()) return out;
  if (const cos::Dictionary* single = parms->as_dictionary()) {
    if (stages != 1) return std::nullopt;
    out[0] = *single;
    return out;
  }
  const cos::Array* items = parms->as_array();
  if (items == nullptr || items->size() != stages) return std::nullopt;
  for (std::size_t i = 0; i < stages; ++i) {
    const cos::Object& item = (*items)[i];
    if (const cos::Dictionary* d = item.as_dictionary()) {
      out[i] = *d;
    } else if (!item.is_null()) {
      return std::nullopt;
    }
  }
  return out;
}

bool all_values_integral(const std::optional<cos::Dictionary>& parms) {
  if (!parms) return true;
  return std::ranges::all_of(
      parms->entries(), [](const cos::Dictionary::Entry& e) { return e.value.as_integral().has_value(); });
}

// The stream with its stages up to the last LZW stage replaced by one
// verified Flate stage; none when it must stay as it is.
std::optional<cos::Stream> lzw_as_flate(const cos::Stream& stream, const std::vector<filters::Filter>& chain,
                                        WorkBudget& budget) {
  const cos::Dictionary& dict = stream.dict;
  if (dict.contains("F") || type_is(dict, "XRef") || type_is(dict, "ObjStm")) return std::nullopt;
  const auto names = filter_names_array(dict.get("Filter"));
  if (!names || names->empty() || has_crypt(*names)) return std::nullopt;
  // Without Crypt among them, the records of the chain are the names' own.
  if (chain.size() != names->size()) return std::nullopt;

  const std::size_t n = names->size();
  std::size_t k = n;
  for (std::size_t i = n; i-- > 0;) {
    if (is_lzw_name((*names)[i])) {
      k = i;
      break;
    }
  }
  if (k == n) return std::nullopt;

  const auto parms = stage_parameters(dict, n);
  if (!parms) return std::nullopt;
  for (std::size_t i = 0; i <= k; ++i) {
    if (!all_values_integral((*parms)[i])) return std::nullopt;
  }

  const std::span<const filters::Filter> leading = std::span(chain).first(k + 1);
  auto decoded =
      filters::decode_with_budget(leading, stream.data.bytes(), kMaxLzwDecodedBytes, budget.remaining, true);
  if (!decoded) return std::nullopt;

  const std::uint64_t charge = saturating_mul(decoded->size(), kLzwUnitsPerByte);
  if (budget.remaining < charge) {
    budget.remaining = 0;
    return std::nullopt;
  }
  budget.remaining -= charge;

  const filters::DecodeParams& predictor = chain[k].params;
  auto encoded = filters::encode(FilterKind::FlateDecode, predictor, *decoded);
  if (!encoded) return std::nullopt;

  // The new data must decode back to exactly what the old stages gave.
  const filters::Filter flate{FilterKind::FlateDecode, predictor};
  const std::uint64_t verify_limit = saturating_mul(decoded->size(), 2) + 1;
  auto check = filters::decode_strict(std::span(&flate, 1), *encoded, verify_limit);
  if (!check || *check != *decoded) return std::nullopt;

  const std::optional<cos::Dictionary> flate_parms =
      flate_parms_from_lzw((*parms)[k] ? &*(*parms)[k] : nullptr);

  cos::Dictionary out = dict;
  out.remove("Length");
  if (k + 1 == n) {
    out.set("Filter", cos::Object::name("FlateDecode"));
    if (flate_parms) {
      out.set("DecodeParms", cos::Object::dictionary(*flate_parms));
    } else {
      out.remove("DecodeParms");
    }
  } else {
    out.set("Filter", filter_array_with_flate(*names, k));
    if (auto array = parms_array_with_flate(flate_parms, *parms, k)) {
      out.set("DecodeParms", std::move(*array));
    } else {
      out.remove("DecodeParms");
    }
  }
  return cos::Stream::create(std::move(out), std::move(*encoded));
}

// Whether the stream's data range lies inside its buffer.
bool data_in_buffer(const cos::SharedBytes& data) {
  return data.buffer() != nullptr && data.start() <= data.end() && data.end() <= data.buffer()->size();
}

}  // namespace

std::optional<std::vector<std::string>> filter_names_array(const cos::Object* filter) {
  if (filter == nullptr) return std::nullopt;
  if (auto name = filter->as_name()) return std::vector<std::string>{std::string(*name)};
  const cos::Array* items = filter->as_array();
  if (items == nullptr) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(items->size());
  for (const cos::Object& item : *items) {
    auto name = item.as_name();
    if (!name) return std::nullopt;
    names.emplace_back(*name);
  }
  return names;
}

bool has_crypt(std::span<const std::string> names) {
  return std::ranges::any_of(names, [](const std::string& name) { return name == "Crypt"; });
}

std::optional<cos::Dictionary> flate_parms_from_lzw(const cos::Dictionary* lzw_parms) {
  if (lzw_parms == nullptr) return std::nullopt;
  const auto predictor = lzw_parms->get_integer("Predictor");
  if (!predictor || *predictor < 2) return std::nullopt;
  cos::Dictionary out = *lzw_parms;
  out.remove("EarlyChange");
  return out;
}

cos::Object filter_array_with_flate(std::span<const std::string> names, std::size_t lzw_stage) {
  cos::Array out;
  out.push_back(cos::Object::name("FlateDecode"));
  for (std::size_t i = lzw_stage + 1; i < names.size(); ++i) out.push_back(cos::Object::name(names[i]));
  return cos::Object::array(std::move(out));
}

std::optional<cos::Object> parms_array_with_flate(const std::optional<cos::Dictionary>& flate_parms,
                                                  std::span<const std::optional<cos::Dictionary>> stage_parms,
                                                  std::size_t lzw_stage) {
  cos::Array out;
  bool any = flate_parms.has_value();
  out.push_back(flate_parms ? cos::Object::dictionary(*flate_parms) : cos::Object::null());
  for (std::size_t i = lzw_stage + 1; i < stage_parms.size(); ++i) {
    any = any || stage_parms[i].has_value();
    out.push_back(stage_parms[i] ? cos::Object::dictionary(*stage_parms[i]) : cos::Object::null());
  }
  if (!any) return std::nullopt;
  return cos::Object::array(std::move(out));
}

std::optional<cos::Stream> strip_ascii_filter(const cos::Stream& stream) {
  const cos::Dictionary& dict = stream.dict;
  if (dict.contains("DecodeParms") || type_is(dict, "ObjStm")) return std::nullopt;
  if (const cos::Object* subtype = dict.get("Subtype"); subtype && subtype->is_name("Image"))
    return std::nullopt;

  const cos::Object* filter = dict.get("Filter");
  if (filter == nullptr || filter->as_array() == nullptr) return std::nullopt;
  const auto names = filter_names_array(filter);
  if (!names || names->size() < 2) return std::nullopt;
  if ((*names)[0] != "ASCIIHexDecode" && (*names)[0] != "ASCII85Decode") return std::nullopt;
  if (has_crypt(std::span(*names).subspan(1))) return std::nullopt;

  // An ASCII stage never decodes to more bytes than it reads.
  auto decoded =
      stream.decode_first_filter(std::min<std::uint64_t>(stream.data.size(), filters::kMaxDecodedBytes));
  if (!decoded) return std::nullopt;

  cos::Dictionary out = dict;
  out.remove("Length");
  cos::Array rest;
  for (std::size_t i = 1; i < names->size(); ++i) rest.push_back(cos::Object::name((*names)[i]));
  out.set("Filter", cos::Object::array(std::move(rest)));
  cos::Stream stripped = cos::Stream::create(std::move(out), std::move(*decoded));

  const auto before = stored_size(stream);
  const auto after = stored_size(stripped);
  if (!before || !after || *after >= *before) return std::nullopt;
  return stripped;
}

std::vector<std::uint8_t> strong_flate_bytes(std::span<const std::uint8_t> bytes) {
  return filters::flate::encode_at(bytes, kFlateLevel);
}

cos::Stream strong_flate(cos::Dictionary dict, std::span<const std::uint8_t> bytes) {
  dict.set("Filter", cos::Object::name("FlateDecode"));
  dict.remove("DecodeParms");
  return cos::Stream::create(std::move(dict), strong_flate_bytes(bytes));
}

std::optional<cos::Stream> recompress_flate(const cos::Stream& stream, std::uint64_t limit,
                                            std::uint64_t& decoded) {
  const cos::Dictionary& dict = stream.dict;
  if (dict.contains("F") || type_is(dict, "XRef") || type_is(dict, "ObjStm")) return std::nullopt;
  // Images are the image pass's, which counts their bytes as it leaves them.
  if (const cos::Object* subtype = dict.get("Subtype"); subtype && subtype->is_name("Image"))
    return std::nullopt;
  const auto names = filter_names_array(dict.get("Filter"));
  if (!names || names->empty() || (*names)[0] != "FlateDecode" || has_crypt(*names)) return std::nullopt;
  if (!data_in_buffer(stream.data) || stream.data.size() == 0) return std::nullopt;

  const filters::StageOutcome inflated = filters::flate::decode(stream.data.bytes(), limit);
  decoded = internal::saturating_add(decoded, inflated.produced);
  if (!inflated.ok()) return std::nullopt;
  std::vector<std::uint8_t> encoded = strong_flate_bytes(inflated.bytes);
  if (encoded.size() >= stream.data.size()) return std::nullopt;

  const filters::StageOutcome check = filters::flate::decode(encoded, inflated.bytes.size());
  if (!check.ok() || check.bytes != inflated.bytes) return std::nullopt;

  cos::Dictionary out = dict;
  out.remove("Length");
  return cos::Stream::create(std::move(out), std::move(encoded));
}

Result<void> recompress_flate_streams(cos::Document& document, const ProgressFn& progress, WorkBudget& budget) {
  if (document.trailer.contains("Encrypt")) return {};
  struct Job {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    cos::Object object;
    std::optional<cos::Stream> result;
  };
  // Streams are read here, a batch at a time, and compressed on a few
  // threads; each thread's decoding is limited to its share of what the
  // budget has left when it starts, so that the batch never decodes more
  // than the budget holds.
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kRecompressThreads);
  std::atomic<std::uint64_t> remaining = budget.remaining;
  const std::vector<std::uint32_t> numbers = document.object_numbers();
  std::vector<Job> batch;
  auto run_batch = [&] {
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < batch.size();) {
        const std::uint64_t share = std::min(remaining.load() / threads, kMaxRecompressedBytes);
        if (share == 0) return;
        std::uint64_t decoded = 0;
        batch[i].result = recompress_flate(*batch[i].object.as_stream(), share, decoded);
        std::uint64_t left = remaining.load();
        while (!remaining.compare_exchange_weak(left, left - std::min(left, decoded))) {
        }
      }
    };
    {
      std::vector<std::jthread> pool;
      for (std::size_t t = 1; t < std::min(threads, batch.size()); ++t) pool.emplace_back(work);
      work();
    }
    for (Job& job : batch) {
      if (job.result) document.set_object(job.number, job.generation, cos::Object::stream(std::move(*job.result)));
    }
    batch.clear();
  };
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const std::uint16_t generation = document.overlay_generation(numbers[k]);
    cos::Object object = document.read_object_once(numbers[k], generation);
    if (object.as_stream() != nullptr) {
      if (progress && !progress(Progress{Progress::Kind::Other, 0, 0})) {
        budget.remaining = remaining.load();
        return std::unexpected(Error::cancelled());
      }
      batch.push_back(Job{numbers[k], generation, std::move(object), std::nullopt});
    }
    if (batch.size() == kRecompressBatch || (k + 1 == numbers.size() && !batch.empty())) run_batch();
    if (remaining.load() == 0) break;
  }
  budget.remaining = remaining.load();
  return {};
}

Result<void> reencode_lzw_streams(cos::Document& document, const ProgressFn& progress, WorkBudget& budget,
                                  Report& report) {
  for (const std::uint32_t number : document.object_numbers()) {
    const std::uint16_t generation = document.overlay_generation(number);
    const cos::Object object = document.read_object_once(number, generation);
    const cos::Stream* stream = object.as_stream();
    if (stream == nullptr) continue;
    const std::vector<filters::Filter> chain = cos::Stream::filter_chain_params(stream->dict);
    if (std::ranges::none_of(chain,
                             [](const filters::Filter& f) { return f.kind.tag == FilterKind::LZWDecode; }))
      continue;
    if (progress && !progress(Progress{Progress::Kind::Other, 0, 0}))
      return std::unexpected(Error::cancelled());
    if (auto replaced = lzw_as_flate(*stream, chain, budget)) {
      // Kept only when it stores smaller than the LZW stream.
      const auto before = stored_size(*stream);
      const auto after = stored_size(*replaced);
      if (!before || !after || *after >= *before) continue;
      document.set_object(number, generation, cos::Object::stream(std::move(*replaced)));
      ++report.lzw_streams;
    }
  }
  return {};
}

Result<void> flate_unencoded_streams(cos::Document& document, Report& report) {
  for (const std::uint32_t number : document.object_numbers()) {
    const std::uint16_t generation = document.overlay_generation(number);
    const cos::Object object = document.read_object_once(number, generation);
    const cos::Stream* stream = object.as_stream();
    if (stream == nullptr) continue;
    const cos::Dictionary& dict = stream->dict;
    if (type_is(dict, "Metadata") || type_is(dict, "XRef")) continue;
    if (!data_in_buffer(stream->data) || stream->data.size() < kMinFlateDataBytes) continue;

    std::optional<cos::Stream> replaced;
    if (dict.contains("Filter")) {
      replaced = strip_ascii_filter(*stream);
    } else {
      cos::Dictionary copy = dict;
      copy.remove("Length");
      cos::Stream compressed = cos::Stream::flate(std::move(copy), stream->data.bytes());
      // Smaller as stored, the /Filter it adds counted.
      const auto before = stored_size(*stream);
      const auto after = stored_size(compressed);
      if (before && after && *after < *before) replaced = std::move(compressed);
    }
    if (replaced) {
      document.set_object(number, generation, cos::Object::stream(std::move(*replaced)));
      ++report.streams_compressed;
    }
  }
  return {};
}

}  // namespace vexa::optimize
