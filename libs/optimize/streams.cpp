// LZW streams re-encoded with Flate, and Flate for unencoded streams.
#include "optimize/streams.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <utility>

#include "filters/filter.hpp"
#include "filters/flate.hpp"
#include "filters/predictor.hpp"
#include "optimize/internal.hpp"
#include "optimize/jpeg_coding.hpp"
#include "optimize/passes.hpp"

namespace vexa::optimize {
namespace {

using internal::saturating_mul;

using filters::FilterKind;

bool is_lzw_name(std::string_view name) { return name == "LZWDecode" || name == "LZW"; }
bool is_flate_name(std::string_view name) { return name == "FlateDecode" || name == "Fl"; }
bool is_ascii_name(std::string_view name) {
  return name == "ASCIIHexDecode" || name == "AHx" || name == "ASCII85Decode" || name == "A85";
}

// The level at which an image's samples are compressed with and without a
// row predictor to choose between the two, and the level of the one
// chosen: on filtered rows the levels above it take three to four times as
// long for about 1.5% fewer bytes.
constexpr int kTrialFlateLevel = 2;
constexpr int kImageFlateLevel = 6;
// The PNG predictor that picks each row's filter itself.
constexpr std::int64_t kOptimumPngPredictor = 15;
// Images wider or taller than this are left to their present encoding.
constexpr std::int64_t kMaxImageSide = 1 << 20;

// The number of components each sample of an image in the colour space
// has: its colorant count, 1 for an index into a palette; none when the
// space is not one an image may name.
std::optional<std::int64_t> sample_components(const cos::Document& document,
                                              const cos::Object& colour_space) {
  const cos::ObjectPtr value = document.resolve(colour_space);
  auto by_name = [](const cos::Object& name) -> std::optional<std::int64_t> {
    if (name.is_name("DeviceGray") || name.is_name("G") || name.is_name("CalGray")) return 1;
    if (name.is_name("DeviceRGB") || name.is_name("RGB")) return 3;
    if (name.is_name("DeviceCMYK") || name.is_name("CMYK")) return 4;
    return std::nullopt;
  };
  if (value->as_name()) return by_name(*value);
  const cos::Array* items = value->as_array();
  if (items == nullptr || items->empty()) return std::nullopt;
  const cos::ObjectPtr family = document.resolve((*items)[0]);
  if (items->size() == 1) return by_name(*family);
  if (family->is_name("Indexed") || family->is_name("I") || family->is_name("CalGray") ||
      family->is_name("Separation"))
    return 1;
  if (family->is_name("CalRGB") || family->is_name("Lab")) return 3;
  if (family->is_name("ICCBased")) {
    const cos::ObjectPtr profile = document.resolve((*items)[1]);
    const cos::Stream* stream = profile->as_stream();
    const auto n = stream ? stream->dict.get_integer("N") : std::nullopt;
    if (n && (*n == 1 || *n == 3 || *n == 4)) return *n;
    return std::nullopt;
  }
  if (family->is_name("DeviceN")) {
    const cos::ObjectPtr names = document.resolve((*items)[1]);
    const cos::Array* colorants = names->as_array();
    if (colorants && !colorants->empty() && colorants->size() <= 32)
      return static_cast<std::int64_t>(colorants->size());
  }
  return std::nullopt;
}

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
  // Images are the image pass's and recompress_flate_image's.
  if (const cos::Object* subtype = dict.get("Subtype"); subtype && subtype->is_name("Image"))
    return std::nullopt;
  const auto names = filter_names_array(dict.get("Filter"));
  if (!names || names->empty() || has_crypt(*names)) return std::nullopt;
  // Text encodings in front of the Flate stage are decoded away with it.
  std::size_t lead = 0;
  while (lead < names->size() && is_ascii_name((*names)[lead])) ++lead;
  if (lead == names->size() || !is_flate_name((*names)[lead])) return std::nullopt;
  if (!data_in_buffer(stream.data) || stream.data.size() == 0) return std::nullopt;

  std::span<const std::uint8_t> flate_data = stream.data.bytes();
  std::vector<std::uint8_t> unwrapped;
  std::optional<std::vector<std::optional<cos::Dictionary>>> parms;
  if (lead > 0) {
    parms = stage_parameters(dict, names->size());
    if (!parms) return std::nullopt;
    // Text encodings take no parameters.
    for (std::size_t i = 0; i < lead; ++i) {
      if ((*parms)[i]) return std::nullopt;
    }
    std::vector<filters::Filter> text_stages;
    for (std::size_t i = 0; i < lead; ++i)
      text_stages.push_back({filters::Filter::from_name((*names)[i]), {}});
    // A text encoding never decodes to more bytes than it reads.
    auto out =
        filters::decode_strict(text_stages, flate_data, std::min<std::uint64_t>(limit, flate_data.size()));
    if (!out) return std::nullopt;
    decoded = internal::saturating_add(decoded, out->size());
    unwrapped = std::move(*out);
    flate_data = unwrapped;
  }

  const filters::StageOutcome inflated = filters::flate::decode(flate_data, limit);
  decoded = internal::saturating_add(decoded, inflated.produced);
  if (!inflated.ok()) return std::nullopt;
  std::vector<std::uint8_t> encoded = strong_flate_bytes(inflated.bytes);
  if (encoded.size() < flate_data.size()) {
    const filters::StageOutcome check = filters::flate::decode(encoded, inflated.bytes.size());
    if (!check.ok() || check.bytes != inflated.bytes) return std::nullopt;
  } else if (lead > 0) {
    // The Flate data as they were, only unwrapped.
    encoded = std::move(unwrapped);
  } else {
    return std::nullopt;
  }

  cos::Dictionary out = dict;
  out.remove("Length");
  if (lead > 0) {
    const std::size_t rest = names->size() - lead;
    if (rest == 1) {
      out.set("Filter", cos::Object::name("FlateDecode"));
      if ((*parms)[lead]) {
        out.set("DecodeParms", cos::Object::dictionary(*(*parms)[lead]));
      } else {
        out.remove("DecodeParms");
      }
    } else {
      cos::Array filters_left;
      cos::Array parms_left;
      bool any_parms = false;
      filters_left.push_back(cos::Object::name("FlateDecode"));
      for (std::size_t i = lead + 1; i < names->size(); ++i)
        filters_left.push_back(cos::Object::name((*names)[i]));
      for (std::size_t i = lead; i < names->size(); ++i) {
        any_parms = any_parms || (*parms)[i].has_value();
        parms_left.push_back((*parms)[i] ? cos::Object::dictionary(*(*parms)[i]) : cos::Object::null());
      }
      out.set("Filter", cos::Object::array(std::move(filters_left)));
      if (any_parms) {
        out.set("DecodeParms", cos::Object::array(std::move(parms_left)));
      } else {
        out.remove("DecodeParms");
      }
    }
  }
  return cos::Stream::create(std::move(out), std::move(encoded));
}

std::optional<ImageRows> image_rows(const cos::Document& document, const cos::Dictionary& dict) {
  if (const cos::Object* subtype = dict.get("Subtype"); !subtype || !subtype->is_name("Image"))
    return std::nullopt;
  if (dict.contains("F")) return std::nullopt;
  const auto names = filter_names_array(dict.get("Filter"));
  if (!names || names->size() != 1 || !is_flate_name((*names)[0])) return std::nullopt;
  if (const cos::Object* parms = dict.get("DecodeParms"); parms && !parms->is_null()) return std::nullopt;
  const auto width = dict.get_integer("Width");
  const auto height = dict.get_integer("Height");
  if (!width || !height || *width <= 0 || *height <= 0 || *width > kMaxImageSide || *height > kMaxImageSide)
    return std::nullopt;

  ImageRows rows;
  rows.height = static_cast<std::uint64_t>(*height);
  rows.params.predictor = kOptimumPngPredictor;
  rows.params.columns = *width;
  const cos::Object* mask = dict.get("ImageMask");
  if (mask != nullptr && mask->as_bool() == true) {
    if (const auto bits = dict.get_integer("BitsPerComponent"); bits && *bits != 1) return std::nullopt;
    rows.params.colors = 1;
    rows.params.bits_per_component = 1;
  } else {
    const auto bits = dict.get_integer("BitsPerComponent");
    if (!bits || (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && *bits != 16)) return std::nullopt;
    const cos::Object* space = dict.get("ColorSpace");
    const auto colors = space ? sample_components(document, *space) : std::nullopt;
    if (!colors) return std::nullopt;
    rows.params.colors = *colors;
    rows.params.bits_per_component = *bits;
  }
  const std::uint64_t row_bits = static_cast<std::uint64_t>(rows.params.columns) *
                                 static_cast<std::uint64_t>(rows.params.colors) *
                                 static_cast<std::uint64_t>(rows.params.bits_per_component);
  rows.row_bytes = (row_bits + 7) / 8;
  if (internal::saturating_mul(rows.row_bytes, rows.height) > kMaxRecompressedBytes) return std::nullopt;
  return rows;
}

std::optional<cos::Stream> recompress_flate_image(const cos::Stream& stream, const ImageRows& rows,
                                                  std::uint64_t limit, std::uint64_t& decoded) {
  if (!data_in_buffer(stream.data) || stream.data.size() == 0) return std::nullopt;
  const filters::StageOutcome inflated = filters::flate::decode(stream.data.bytes(), limit);
  decoded = internal::saturating_add(decoded, inflated.produced);
  if (!inflated.ok()) return std::nullopt;
  // Only whole rows: how readers treat bytes short of or past the last row
  // under a predictor is their own.
  if (inflated.bytes.size() != rows.row_bytes * rows.height) return std::nullopt;

  const auto before = stored_size(stream);
  if (!before) return std::nullopt;
  std::optional<cos::Stream> best;
  std::uint64_t best_size = *before;
  auto consider = [&](cos::Stream candidate) {
    const auto size = stored_size(candidate);
    if (size && *size < best_size) {
      best_size = *size;
      best = std::move(candidate);
    }
  };

  cos::Dictionary plain = stream.dict;
  plain.remove("Length");
  // Which of the two is compressed at the optimiser's level is decided by
  // a quick compression of each.
  const auto filtered = filters::predictor::encode(rows.params, inflated.bytes);
  const std::uint64_t quick_plain = filters::flate::encode_at(inflated.bytes, kTrialFlateLevel).size();
  const std::uint64_t quick_rows =
      filtered ? filters::flate::encode_at(*filtered, kTrialFlateLevel).size() : quick_plain;
  const bool with_predictor = quick_rows < quick_plain;
  // The chosen level gains a few percent on the quick one: data the quick
  // one cannot bring within 1% of what they are now are left.
  if (std::min(quick_plain, quick_rows) >= stream.data.size() + stream.data.size() / 100) return std::nullopt;
  if (!with_predictor) {
    std::vector<std::uint8_t> again = filters::flate::encode_at(inflated.bytes, kImageFlateLevel);
    const filters::StageOutcome check = filters::flate::decode(again, inflated.bytes.size());
    if (check.ok() && check.bytes == inflated.bytes) consider(cos::Stream::create(plain, std::move(again)));
    return best;
  }

  std::vector<std::uint8_t> predicted = filters::flate::encode_at(*filtered, kImageFlateLevel);
  const filters::Filter stage{filters::FilterKind::FlateDecode, rows.params};
  // The Flate stage gives a filter byte more per row than the samples.
  auto back = filters::decode_strict(std::span(&stage, 1), predicted,
                                     internal::saturating_mul(inflated.bytes.size(), 2) + 1);
  if (!back || *back != inflated.bytes) return std::nullopt;
  cos::Dictionary parms;
  parms.set("Predictor", cos::Object::integer(rows.params.predictor));
  if (rows.params.colors != 1) parms.set("Colors", cos::Object::integer(rows.params.colors));
  if (rows.params.bits_per_component != 8)
    parms.set("BitsPerComponent", cos::Object::integer(rows.params.bits_per_component));
  parms.set("Columns", cos::Object::integer(rows.params.columns));
  // A parameter dictionary goes with a single filter name: readers take a
  // filter array's parameters from an array only.
  plain.set("Filter", cos::Object::name("FlateDecode"));
  plain.set("DecodeParms", cos::Object::dictionary(std::move(parms)));
  consider(cos::Stream::create(std::move(plain), std::move(predicted)));
  return best;
}

bool is_plain_jpeg(const cos::Dictionary& dict) {
  if (const cos::Object* subtype = dict.get("Subtype"); !subtype || !subtype->is_name("Image")) return false;
  if (dict.contains("F")) return false;
  const auto names = filter_names_array(dict.get("Filter"));
  if (!names || names->size() != 1 || ((*names)[0] != "DCTDecode" && (*names)[0] != "DCT")) return false;
  // /ColorTransform speaks of the data's colours, which stay.
  const cos::Object* parms = dict.get("DecodeParms");
  return parms == nullptr || parms->is_null() || parms->as_dictionary() != nullptr;
}

std::optional<cos::Stream> recompress_jpeg(const cos::Stream& stream, std::uint64_t limit,
                                           std::uint64_t& decoded) {
  if (!data_in_buffer(stream.data) || stream.data.size() == 0) return std::nullopt;
  auto rewritten = optimise_jpeg_coding(stream.data.bytes(), limit, decoded);
  if (!rewritten) return std::nullopt;
  cos::Dictionary dict = stream.dict;
  dict.remove("Length");
  return cos::Stream::create(std::move(dict), std::move(*rewritten));
}

Result<void> recompress_flate_streams(cos::Document& document, const ProgressFn& progress, WorkBudget& budget,
                                      Report& report) {
  if (document.trailer.contains("Encrypt")) return {};
  struct Job {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    cos::Object object;
    // Set for an image whose rows a predictor may filter.
    std::optional<ImageRows> rows;
    bool jpeg = false;
    std::optional<cos::Stream> result;
  };
  // Streams are read here, a batch at a time, and compressed on a few
  // threads; each thread's decoding is limited to its share of what the
  // budget has left when it starts, so that the batch never decodes more
  // than the budget holds.
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kRecompressThreads);
  std::atomic<std::uint64_t> remaining = budget.remaining;
  // Only what the save will write: objects the earlier passes detached
  // (thumbnails, alternate images) are neither compressed nor counted.
  std::vector<std::uint32_t> numbers;
  if (auto reachable = document.reachable_objects()) {
    numbers.assign(reachable->begin(), reachable->end());
  } else {
    numbers = document.object_numbers();
  }
  std::vector<Job> batch;
  auto run_batch = [&] {
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < batch.size();) {
        const std::uint64_t share = std::min(remaining.load() / threads, kMaxRecompressedBytes);
        if (share == 0) return;
        std::uint64_t decoded = 0;
        const cos::Stream& stream = *batch[i].object.as_stream();
        if (batch[i].jpeg) {
          batch[i].result = recompress_jpeg(stream, share, decoded);
        } else if (batch[i].rows) {
          batch[i].result = recompress_flate_image(stream, *batch[i].rows, share, decoded);
        } else {
          batch[i].result = recompress_flate(stream, share, decoded);
        }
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
      if (!job.result) continue;
      // Images written again here count in the image bytes like those the
      // image pass re-encoded (an image both passes wrote counts twice, so
      // that the difference is what its bytes shrank by).
      if (job.rows || job.jpeg) {
        report.image_bytes_before =
            internal::saturating_add(report.image_bytes_before, job.object.as_stream()->data.size());
        report.image_bytes_after =
            internal::saturating_add(report.image_bytes_after, job.result->data.size());
      }
      document.set_object(job.number, job.generation, cos::Object::stream(std::move(*job.result)));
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
      // The colour space is read here: the workers do not touch the document.
      const cos::Dictionary& dict = object.as_stream()->dict;
      std::optional<ImageRows> rows = image_rows(document, dict);
      const bool jpeg = is_plain_jpeg(dict);
      batch.push_back(Job{numbers[k], generation, std::move(object), std::move(rows), jpeg, std::nullopt});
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
