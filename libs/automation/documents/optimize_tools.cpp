/*
 * Turns loosely typed JSON arguments into an optimisation run on an open document, writes the
 * resulting PDF to a checked path and answers with its statistics. Both tools first resolve the
 * document and the output path, then call the engine by document id, then write the bytes and
 * build the answer. The full tool also builds an option record in layers, from engine defaults
 * through preset and compatibility to image classes and switches, where a later layer overrides an
 * earlier one. Failures travel as unexpected values, and the first one ends the call, so a bad
 * argument is answered before the engine runs. No state is kept between calls.
 */
#include "automation/documents/optimize_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "cos/document.hpp"
#include "engine/edits/optimize_job.hpp"

namespace vexa::automation::documents {

namespace {

using json = nlohmann::json;

// ---- Messages ----
constexpr std::string_view UNKNOWN_PRESET = "unknown preset {} (standard, mobile)";
constexpr std::string_view UNKNOWN_COMPATIBILITY =
    "unknown compatibility {} (retain, 1.4, 1.5, 1.6, 1.7, 2.0)";
constexpr std::string_view UNKNOWN_COMPRESSION = "unknown compression {} (jpeg, zip, retain)";
// This text holds literal braces, so it is passed to the error as it stands. Run through
// fmt::format, the braces would be taken for a replacement field.
constexpr std::string_view MONO_NOT_OBJECT =
    "mono must be an object: { downsample, ppi, above_ppi, compression: ccitt_g4|jbig2|retain }";
// The first placeholder takes the quoted key, the second the joined list of permitted keys.
constexpr std::string_view UNKNOWN_MONO_KEY = "unknown mono key {} ({})";
constexpr std::string_view MONO_DOWNSAMPLE = "mono downsample must be true or false, not {}";
constexpr std::string_view MONO_NUMBER = "mono {} must be a number, not {}";
constexpr std::string_view UNKNOWN_MONO_COMPRESSION = "unknown mono compression {} (ccitt_g4, jbig2, retain)";
constexpr std::string_view DISCARD_NOT_ARRAY = "discard must be an array";

// The JPEG quality a `quality` that is absent or not a non-negative
// integer gives.
constexpr std::uint8_t DEFAULT_QUALITY = 60;
// The written file's catalog is read under this decode limit (1 GiB).
constexpr std::uint64_t VERSION_DECODE_LIMIT = 1ULL << 30;

// The ten switches in the order they are read.
struct Switch {
  // The argument's name as the caller spells it.
  std::string_view name;
  // Pointer to the boolean member the argument sets, which lets one loop serve all the switches.
  bool optimize::Options::*field;
};
// When several switches have a wrong type, this order decides which one is reported. The array
// size has to match the entries: too many do not compile, while too few compile and leave a null
// member pointer that the reading loop would dereference.
constexpr std::array<Switch, 10> SWITCHES = {{
    {"merge_fragments", &optimize::Options::merge_fragments},
    {"discard_thumbnails", &optimize::Options::discard_thumbnails},
    {"discard_alternate_images", &optimize::Options::discard_alternate_images},
    {"discard_tags", &optimize::Options::discard_tags},
    {"discard_print_settings", &optimize::Options::discard_print_settings},
    {"flate_unencoded", &optimize::Options::flate_unencoded},
    {"object_streams", &optimize::Options::object_streams},
    {"lzw_to_flate", &optimize::Options::lzw_to_flate},
    {"remove_invalid_links", &optimize::Options::remove_invalid_links},
    {"remove_unreferenced_dests", &optimize::Options::remove_unreferenced_dests},
}};

// Compact one-line JSON for error messages. The replace handler matters because dump otherwise
// throws on a string that is not valid UTF-8. A string keeps its quotes, so the text "300" can be
// told from the number 300.
std::string as_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Both image readers pass their resolutions through here, so a value out of range is moved to the
// nearest limit and not refused.
double clamp_ppi(double ppi) { return std::clamp(ppi, optimize::kMinPpi, optimize::kMaxPpi); }

// A number of the JSON value (integers converted), or none.
std::optional<double> number_of(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // Infinity and NaN count as no number. NaN in particular would pass through std::clamp
  // unchanged, since its comparisons are all false.
  return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// `quality` beside a JPEG compression: a non-negative integer limited to
// 1..100; anything else gives the default.
std::uint8_t quality_of(const json& object) {
  const json* value = args::member(object, "quality");
  if (!value) return DEFAULT_QUALITY;
  // Clamping comes before the narrowing cast, because 300 cast straight to eight bits would become
  // 44. Here 300 gives 100 and 0 gives 1.
  if (value->is_number_unsigned()) {
    return static_cast<std::uint8_t>(std::clamp<std::uint64_t>(value->get<std::uint64_t>(), 1, 100));
  }
  // Reached by integers the JSON library holds as signed. A negative one falls through to the
  // default, as do 80.5 and the text "80", so -5 gives 60 and not 1.
  if (value->is_number_integer()) {
    const std::int64_t n = value->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint8_t>(std::clamp<std::int64_t>(n, 1, 100));
  }
  return DEFAULT_QUALITY;
}

// A version text of the form digit 1..9, point, digit.
bool is_version(std::string_view text) {
  // The length is tested first, which keeps the three index reads in bounds. "1.7" passes, while
  // "0.9" and "1.10" do not.
  return text.size() == 3 && text[0] >= '1' && text[0] <= '9' && text[1] == '.' && text[2] >= '0' &&
         text[2] <= '9';
}

// The version after "%PDF-" at the start of the bytes.
std::optional<std::string> header_version(const cos::SharedBuffer& bytes) {
  if (!bytes) return std::nullopt;
  constexpr std::string_view kHeader = "%PDF-";
  const cos::BytesView view = bytes->view();
  // Five header characters and three for the version make eight bytes the least that can hold an
  // answer, and the text built below reads exactly that many.
  if (view.size() < kHeader.size() + 3) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(view.data()), kHeader.size() + 3);
  if (!text.starts_with(kHeader)) return std::nullopt;
  const std::string_view version = text.substr(kHeader.size());
  if (!is_version(version)) return std::nullopt;
  // The text so far only points into the buffer, so the answer is copied out.
  return std::string(version);
}

// The size of the document's current data: its view bytes (the model with
// its changes), else the bytes it was read from.
std::uint64_t current_size(const engine::OpenDocument& document) {
  // Two checks are needed: the call itself may fail, and a successful call may still hold an empty
  // pointer. Either way the size falls back to the saved bytes, or to 0 without those.
  if (auto view = document.view_bytes(); view && *view) return (*view)->size();
  return document.saved_bytes ? document.saved_bytes->size() : 0;
}

// The open document and the size of its data.
struct Resolved {
  // Handed to the engine in place of a document pointer.
  std::uint64_t id = 0;
  // Taken before the optimisation runs, so it serves as the "before" figure of the answer.
  std::uint64_t bytes_before = 0;
};

args::Read<Resolved> resolve(engine::Session& session, const json& args) {
  auto document = resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  return Resolved{(*document)->id, current_size(**document)};
}

using OutputPath = access::NamedOutput;

// Resolves and checks `path` for writing before any work, so that a refused
// path costs nothing; the file itself is written afterwards.
args::Read<OutputPath> output_path(const engine::Session& session, const json& args) {
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto overwrite = args::opt_bool(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  // An absent `overwrite` counts as false.
  return access::check_named_output(PathPolicy::of(session), *path, overwrite->value_or(false));
}

// Writes the bytes to the checked path atomically; answers the path written.
args::Read<std::filesystem::path> write_output(const engine::Session& session, const OutputPath& path,
                                               const engine::SharedFile& bytes) {
  return access::write_named(PathPolicy::of(session), path, bytes->view());
}

// The tool's options: the preset, the version and the image classes and
// switches as the arguments change them.
args::Read<optimize::Options> read_options(const json& args) {
  auto preset_text = args::opt_str(args, "preset");
  if (!preset_text) return std::unexpected(preset_text.error());
  optimize::Preset preset = optimize::Preset::Standard;
  // The outer result tells whether the argument had the right type, the inner optional whether it
  // was given. Without it the standard preset stays.
  if (*preset_text) {
    const auto parsed = optimize::parse_preset(**preset_text);
    if (!parsed) {
      return std::unexpected(
          ToolError::invalid(fmt::format(fmt::runtime(UNKNOWN_PRESET), automation::quoted(**preset_text))));
    }
    preset = *parsed;
  }
  optimize::Options options = engine::files::default_optimize_options();
  const optimize::Options preset_values = optimize::preset_options(preset);
  // Only colour and grey settings come from the preset. Black-and-white settings and the switches
  // keep the engine's defaults until the arguments change them.
  options.color = preset_values.color;
  options.gray = preset_values.gray;

  auto level_text = args::opt_str(args, "compatibility");
  if (!level_text) return std::unexpected(level_text.error());
  if (*level_text) {
    const auto level = optimize::parse_compatibility(**level_text);
    if (!level) {
      return std::unexpected(ToolError::invalid(
          fmt::format(fmt::runtime(UNKNOWN_COMPATIBILITY), automation::quoted(**level_text))));
    }
    options.compatibility = *level;
  }

  // The record filled from the preset is passed in as the starting point, so members the caller
  // leaves out keep the preset's values.
  auto color = image_options(args, "color", options.color);
  if (!color) return std::unexpected(color.error());
  options.color = *color;
  auto gray = image_options(args, "gray", options.gray);
  if (!gray) return std::unexpected(gray.error());
  options.gray = *gray;
  auto mono = mono_options(args, options.mono);
  if (!mono) return std::unexpected(mono.error());
  options.mono = *mono;

  for (const Switch& each : SWITCHES) {
    auto value = args::opt_bool(args, each.name);
    if (!value) return std::unexpected(value.error());
    // A switch that was not given leaves the default untouched, so an explicit false differs from
    // an absent one.
    if (*value) options.*each.field = **value;
  }
  return options;
}

}  // namespace

args::Read<ImageOptions> image_options(const json& args, std::string_view name, const ImageOptions& preset) {
  ImageOptions out = preset;
  const json* value = args::member(args, name);
  if (!value) return out;
  if (value->is_object()) {
    if (const json* downsample = args::member(*value, "downsample"); downsample && downsample->is_boolean()) {
      out.downsample = downsample->get<bool>();
    }
    if (const json* ppi = args::member(*value, "ppi")) {
      if (auto number = number_of(*ppi)) out.ppi = clamp_ppi(*number);
    }
    if (const json* above = args::member(*value, "above_ppi")) {
      if (auto number = number_of(*above)) out.above_ppi = clamp_ppi(*number);
    }
  }
  // Runs after both resolutions are read, so the result does not depend on which of them was
  // given. With ppi 300 and above_ppi 225 the threshold becomes 300, which keeps it from lying
  // below the target resolution.
  out.above_ppi = std::max(out.above_ppi, out.ppi);
  if (!value->is_object()) return out;
  const json* compression = args::member(*value, "compression");
  if (!compression || !compression->is_string()) return out;
  const std::string& word = compression->get_ref<const std::string&>();
  if (word == "jpeg") {
    out.compression = optimize::kJpeg;
    // Quality is read only beside "jpeg". With another word, or none, the incoming quality stays
    // and a given `quality` has no effect.
    out.quality = quality_of(*value);
  } else if (word == "zip" || word == "flate") {
    out.compression = optimize::kZip;
  } else if (word == "retain") {
    out.compression = optimize::kRetain;
  } else {
    return std::unexpected(
        ToolError::invalid(fmt::format(fmt::runtime(UNKNOWN_COMPRESSION), automation::quoted(word))));
  }
  return out;
}

std::optional<std::string> unknown_mono_key(const json& mono) {
  if (!mono.is_object()) return std::nullopt;
  // The library's default object type keeps its keys sorted, so with several unknown keys the
  // alphabetically first is returned: for "zeta" and "alpha" that is "alpha".
  for (const auto& [key, value] : mono.items()) {
    if (std::ranges::find(MONO_KEYS, std::string_view(key)) == std::end(MONO_KEYS)) return key;
  }
  return std::nullopt;
}

args::Read<ImageOptions> mono_options(const json& args, const ImageOptions& defaults) {
  ImageOptions out = defaults;
  const json* mono = args::member(args, "mono");
  if (!mono) return out;
  if (!mono->is_object()) return std::unexpected(ToolError::invalid(MONO_NOT_OBJECT));
  // Keys are checked before values, so a misspelt key is reported even when another member has a
  // wrong type.
  if (auto key = unknown_mono_key(*mono)) {
    return std::unexpected(ToolError::invalid(
        fmt::format(fmt::runtime(UNKNOWN_MONO_KEY), automation::quoted(*key), fmt::join(MONO_KEYS, ", "))));
  }
  if (const json* downsample = args::member(*mono, "downsample")) {
    if (!downsample->is_boolean()) {
      return std::unexpected(
          ToolError::invalid(fmt::format(fmt::runtime(MONO_DOWNSAMPLE), as_json(*downsample))));
    }
    out.downsample = downsample->get<bool>();
  }
  // Resolutions `mono` leaves out take the option record's black-and-white
  // defaults (300 above 450 ppi), whatever the caller started from.
  const optimize::ImageSettings mono_defaults = optimize::Options{}.mono;
  // An empty object is enough to bring this about, whereas an absent `mono` has already returned
  // the caller's record unchanged. Downsample and compression still come from that record.
  out.ppi = mono_defaults.ppi;
  out.above_ppi = mono_defaults.above_ppi;
  // One loop reads both members through member pointers. With both wrong, the error names ppi.
  for (const auto& [key, field] :
       {std::pair{"ppi", &ImageOptions::ppi}, std::pair{"above_ppi", &ImageOptions::above_ppi}}) {
    const json* value = args::member(*mono, key);
    if (!value) continue;
    const auto number = number_of(*value);
    if (!number) {
      return std::unexpected(
          ToolError::invalid(fmt::format(fmt::runtime(MONO_NUMBER), key, as_json(*value))));
    }
    out.*field = clamp_ppi(*number);
  }
  // With only ppi 600 given, the threshold starts at 450 and is raised to 600. With only above_ppi
  // 100 given, it is raised to the default 300.
  out.above_ppi = std::max(out.above_ppi, out.ppi);
  if (const json* compression = args::member(*mono, "compression")) {
    // Null for a value that is not a string, which makes each comparison below fail and leads to
    // the same refusal as an unknown word.
    const std::string* word =
        compression->is_string() ? &compression->get_ref<const std::string&>() : nullptr;
    if (word && (*word == "ccitt_g4" || *word == "ccitt" || *word == "g4")) {
      out.compression = optimize::kCcittG4;
    } else if (word && *word == "jbig2") {
      out.compression = optimize::kJbig2;
    } else if (word && *word == "retain") {
      out.compression = optimize::kRetain;
    } else {
      return std::unexpected(
          ToolError::invalid(fmt::format(fmt::runtime(UNKNOWN_MONO_COMPRESSION), as_json(*compression))));
    }
  }
  return out;
}

args::Read<std::vector<redact::SanitizeCategory>> discard_categories(const json& args) {
  std::vector<redact::SanitizeCategory> out;
  const json* list = args::member(args, "discard");
  if (!list) return out;
  if (!list->is_array()) return std::unexpected(ToolError::invalid(DISCARD_NOT_ARRAY));
  // The shared argument reader checks the entries first, and its error is passed on unchanged.
  auto names = args::discard_categories(*list);
  if (!names) return std::unexpected(names.error());
  for (const std::string_view name : *names) {
    if (auto category = redact::parse_category(name)) out.push_back(*category);
  }
  return out;
}

std::optional<std::string> catalog_version(const cos::SharedBuffer& bytes) {
  if (!bytes) return std::nullopt;
  // Parses the file again from its bytes, so the version comes from what was produced and not from
  // the open document.
  auto document = cos::Document::open(bytes, VERSION_DECODE_LIMIT);
  if (!document) return std::nullopt;
  const std::optional<cos::ObjectId> root = document->trailer.get_reference("Root");
  if (!root) return std::nullopt;
  const cos::ObjectPtr catalog = document->get_object(root->number, root->generation);
  const cos::Dictionary* dict = catalog->as_dictionary();
  // A catalog object that is a stream is read through the stream's dictionary.
  if (!dict && catalog->as_stream()) dict = &catalog->as_stream()->dict;
  const std::optional<std::string_view> version = dict ? dict->get_name("Version") : std::nullopt;
  if (!version || !is_version(*version)) return std::nullopt;
  return std::string(*version);
}

std::optional<std::string> effective_version(const std::optional<std::string>& header,
                                             const std::optional<std::string>& catalog) {
  // Comparing text gives the numeric order here because both sides have the form digit, point,
  // digit: "2.0" is greater than "1.7". Longer forms such as "1.10" would break this, and
  // is_version keeps them out.
  if (header && catalog) return std::max(*header, *catalog);
  return header ? header : catalog;
}

// The path is checked before the options are read, so a call with both wrong gets the path's
// error. The optimised bytes stay in memory until the engine has succeeded, so a failed run writes
// no file.
JsonAnswer optimize_tool(engine::Session& session, const json& args) {
  auto document = resolve(session, args);
  if (!document) return std::unexpected(document.error());
  auto path = output_path(session, args);
  if (!path) return std::unexpected(path.error());
  auto options = read_options(args);
  if (!options) return std::unexpected(options.error());
  auto discard = discard_categories(args);
  if (!discard) return std::unexpected(discard.error());

  auto outcome = engine::files::optimize_preset(session, document->id, *options, *discard);
  if (!outcome) return std::unexpected(ToolError::failed_owned(outcome.error().fmt()));
  auto written = write_output(session, *path, outcome->bytes);
  if (!written) return std::unexpected(written.error());

  std::optional<std::string> version = header_version(outcome->bytes);
  // With a fixed compatibility level the header alone is reported. With Retain the catalog may
  // name a later version than the header, and the greater one is reported: header 1.4 and catalog
  // 1.7 give "1.7".
  if (options->compatibility == optimize::Compatibility::Retain) {
    version = effective_version(version, catalog_version(outcome->bytes));
  }
  json discarded = json::array();
  for (const auto& [category, count] : outcome->sanitized) {
    discarded.push_back(json{{"category", redact::category_name(category)}, {"count", count}});
  }
  const optimize::Report& report = outcome->report;
  json refused = json::array();
  for (const optimize::RefusedImage& image : report.refused) {
    // One decimal is kept, so 72.34 becomes 72.3. A resolution that is not finite stays so through
    // the rounding and is answered as null, since JSON has no infinity.
    const double ppi = std::round(image.ppi * 10) / 10;
    refused.push_back(json{{"object", image.id.number},
                           {"ppi", std::isfinite(ppi) ? json(ppi) : json(nullptr)},
                           {"reason", optimize::refusal_text(image.reason)}});
  }
  return json{
      {"alternate_images", report.alternate_images},
      {"bytes_after", outcome->bytes->size()},
      {"bytes_before", document->bytes_before},
      {"discarded", std::move(discarded)},
      {"fragments_merged", report.fragments_merged},
      {"image_bytes_after", report.image_bytes_after},
      {"image_bytes_before", report.image_bytes_before},
      {"images", report.images},
      {"images_recompressed", report.images_recompressed},
      {"images_refused", report.images_refused},
      {"images_resampled", report.images_resampled},
      {"invalid_bookmarks", report.invalid_bookmarks},
      {"invalid_links", report.invalid_links},
      {"lzw_streams", report.lzw_streams},
      {"merged_images", report.merged_images},
      {"merged_objects", outcome->merged_objects},
      {"object_streams", outcome->object_streams},
      {"path", outputs::display(*written)},
      {"pdf_version", version ? json(*version) : json(nullptr)},
      {"refused_images", std::move(refused)},
      {"streams_compressed", report.streams_compressed},
      {"tags_removed", report.tags_removed ? 1 : 0},
      {"thumbnails", report.thumbnails},
      {"unreferenced_dests", report.unreferenced_dests},
      {"unused_xobjects", report.unused_xobjects},
  };
}

JsonAnswer doc_reduce(engine::Session& session, const json& args) {
  auto document = resolve(session, args);
  if (!document) return std::unexpected(document.error());
  auto path = output_path(session, args);
  if (!path) return std::unexpected(path.error());

  auto optimized = engine::files::optimize_default(session, document->id);
  if (!optimized) return std::unexpected(ToolError::failed_owned(optimized.error().fmt()));
  const std::uint64_t bytes_after = optimized->bytes->size();
  // Strictly smaller: a copy of equal size is not written.
  const bool smaller = bytes_after < document->bytes_before;
  // Without a write, the answer shows the checked path and `written` is false, while `bytes_after`
  // still gives the size the copy would have had. A caller has to look at `written` before
  // expecting a file there.
  std::filesystem::path shown = path->path;
  if (smaller) {
    auto written = write_output(session, *path, optimized->bytes);
    if (!written) return std::unexpected(written.error());
    shown = *written;
  }
  return json{{"bytes_after", bytes_after},
              {"bytes_before", document->bytes_before},
              {"images_refused", optimized->images_refused},
              {"merged_objects", optimized->merged_objects},
              {"path", outputs::display(shown)},
              {"written", smaller}};
}

}  // namespace vexa::automation::documents
