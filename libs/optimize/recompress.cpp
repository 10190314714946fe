// The image pass: every image the pages draw is re-encoded (and
// downsampled where its settings say so) when a strictly smaller encoding
// exists, by the black-and-white path or the colour and grey path, and the
// JBIG2 images it writes share their symbols afterwards.
#include "optimize/recompress.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cos/saturating.hpp"
#include "optimize/images.hpp"
#include "optimize/jbig2_group.hpp"
#include "optimize/mono.hpp"
#include "optimize/passes.hpp"
#include "optimize/placements.hpp"
#include "optimize/references.hpp"

namespace vexa::optimize {
namespace {

// An exclusive bound: a size below it fits the 32-bit results of size_of.
constexpr std::uint64_t kBelowSize = std::uint64_t{1} << 32;
// Images below this many pixels are not re-encoded as JPEG unless they are
// downsampled: the tables cost more than they save.
constexpr std::uint64_t kMinJpegPixels = 4096;

bool is_true(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  return value != nullptr && value->as_bool() == true;
}

std::optional<std::uint32_t> size_of(const cos::Dictionary& dict, std::string_view key) {
  // Zero and negative sizes give none, so callers can multiply or divide by the result without
  // testing for zero.
  const auto value = dict.get_integer(key);
  if (!value || *value <= 0 || static_cast<std::uint64_t>(*value) >= kBelowSize) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

bool filter_is_jbig2(const cos::Dictionary& dict) {
  // Matches a /Filter that is a single name. A filter array does not count, even if it contains
  // JBIG2Decode.
  const cos::Object* filter = dict.get("Filter");
  return filter != nullptr && filter->is_name("JBIG2Decode");
}

// A colour or grey candidate: the new image and, when the image was
// resized, its resized soft mask.
struct ColourCandidate {
  MeasuredStream image;
  std::optional<MeasuredStream> smask;
};

// What the image's placements and the other drawn images say about it, gathered before its paths
// run. `ppi` is +infinity when the image is drawn at an unknown resolution, so it must be tested
// with isfinite before it is used in a ratio.
struct ImageContext {
  cos::ObjectId id{};
  double ppi = 0;
  // The image's /SMask reference, and whether other images share it.
  std::optional<cos::ObjectId> smask_id;
  // True when at least two drawn images name the mask. One image drawn several times counts once.
  bool smask_shared = false;
};

// Builds a smaller colour or grey encoding without touching the document; recompress_images
// decides whether to store it. Each failed condition gives none, which leaves the image as it is.
// The dictionary checks come first so that the decode budget is spent only on images that can
// still qualify. refusal_of repeats these conditions to name a reason, so a change here usually
// needs one there.
std::optional<ColourCandidate> colour_path(const cos::Document& document, const cos::Stream& image,
                                           const ImageContext& context, const Options& options,
                                           WorkBudget& budget) {
  const cos::Dictionary& dict = image.dict;
  const cos::Object* colour_space = dict.get("ColorSpace");
  if (colour_space == nullptr) return std::nullopt;
  const auto components = colour_components(document, *colour_space);
  if (!components) return std::nullopt;
  const std::uint32_t n = *components;
  const ImageSettings& settings = n == 1 ? options.gray : options.color;

  if (const cos::Object* decode = dict.get("Decode"); decode && !is_identity_decode(document, *decode, n))
    return std::nullopt;
  // A separate stencil mask does not depend on the image's samples and may stay. A colour-key
  // array compares sample values, which lossy encoding or resampling would shift, so such an image
  // is left alone.
  if (const cos::Object* mask = dict.get("Mask")) {
    const cos::ObjectPtr resolved = document.resolve(*mask);
    const cos::Stream* stencil = resolved->as_stream();
    if (stencil == nullptr || !is_true(stencil->dict, "ImageMask")) return std::nullopt;
  }
  if (is_true(dict, "ImageMask")) return std::nullopt;
  // A missing count compares unequal to 8 and is refused too.
  if (dict.get_integer("BitsPerComponent") != 8) return std::nullopt;
  const FilterKind kind = filter_kind(dict);
  if (kind == FilterKind::Unsupported) return std::nullopt;
  const auto width = size_of(dict, "Width");
  const auto height = size_of(dict, "Height");
  if (!width || !height) return std::nullopt;
  // Both factors are below 2^32, so the 64-bit product cannot overflow.
  const std::uint64_t pixels = std::uint64_t{*width} * *height;
  if (pixels > kMaxDecodedPixels) return std::nullopt;

  // An infinite resolution never asks for downsampling. The flag means that the settings ask for
  // it, not that the size will change: with a target above the image's own resolution the scale
  // below is 1.
  const bool downsample = std::isfinite(context.ppi) && settings.downsample &&
                          context.ppi > settings.above_ppi && settings.ppi > 0;
  const bool large = pixels >= kMinJpegPixels;
  const bool dct = kind == FilterKind::Dct;
  switch (settings.compression) {
    case kJpeg:
      // A 60 × 60 image has 3600 pixels and is skipped unless it is downsampled; 64 × 64 is
      // exactly 4096 and counts as large.
      if (!large && !downsample) return std::nullopt;
      break;
    case kZip:
      // Without downsampling, only a large JPEG image goes on. An image that is already losslessly
      // stored has nothing to gain here.
      if (!(downsample || dct) || !(large || downsample)) return std::nullopt;
      break;
    case kRetain:
      // With the compression retained, shrinking is the only reason to encode again.
      if (!downsample) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }

  std::uint32_t new_width = *width, new_height = *height;
  if (downsample) {
    // Never enlarged: a target above the image's own resolution keeps its
    // size.
    const double scale = std::min(1.0, settings.ppi / context.ppi);
    // An image drawn at 300 ppi with a target of 150 gets a scale of 0.5 on both axes.
    new_width = scaled_size(*width, scale);
    new_height = scaled_size(*height, scale);
  }
  // Compares the final sizes because scaling may leave both unchanged. The mask checks and the
  // resampling depend on this, not on `downsample`.
  const bool resized = new_width != *width || new_height != *height;

  // The soft mask: only a reference counts, and it must name a stream.
  const cos::Stream* smask = nullptr;
  // Keeps the mask object at hand for as long as `smask` points into it, down to the size
  // comparison at the end.
  cos::ObjectPtr smask_object;
  if (context.smask_id) {
    smask_object = document.get_object(context.smask_id->number, context.smask_id->generation);
    smask = smask_object ? smask_object->as_stream() : nullptr;
    // A reference that leads to no stream refuses the image even when its size stays the same.
    if (smask == nullptr) return std::nullopt;
  }
  std::uint32_t mask_width = 0, mask_height = 0, mask_new_width = 0, mask_new_height = 0;
  bool mask_resized = false;
  // An image that keeps its size leaves its mask untouched, so the mask's form and sharing matter
  // only from here on.
  if (resized && smask != nullptr) {
    const cos::Dictionary& m = smask->dict;
    // With /Matte the image's colours are already blended with the mask's values, so resampling
    // the two separately would break the match. A /Decode would remap the samples that are
    // averaged and written back.
    if (m.get_integer("BitsPerComponent") != 8 || m.contains("Matte") || m.contains("Decode"))
      return std::nullopt;
    const cos::Object* mw = m.get("Width");
    const cos::Object* mh = m.get("Height");
    if (!mw || !mh || !mw->as_integer() || !mh->as_integer()) return std::nullopt;
    const auto sw = size_of(m, "Width"), sh = size_of(m, "Height");
    if (!sw || !sh) return std::nullopt;
    // A mask other images use too would change under them.
    if (context.smask_shared) return std::nullopt;
    mask_width = *sw;
    mask_height = *sh;
    // Never enlarged: a mask already coarser than the new image keeps that
    // axis.
    mask_new_width = std::min(mask_width, new_width);
    mask_new_height = std::min(mask_height, new_height);
    mask_resized = mask_new_width != mask_width || mask_new_height != mask_height;
  }

  // The first costly step. The budget is drawn on only after the image and its mask have passed
  // the dictionary checks.
  auto samples = decode_samples(document, image, n, budget);
  if (!samples) return std::nullopt;
  if (resized) {
    samples = resample(*samples, n, *width, *height, new_width, new_height);
    if (!samples) return std::nullopt;
  }
  auto stream = replacement_image_stream(dict, *samples, n, new_width, new_height, settings.compression,
                                         settings.quality, dct);
  if (!stream) return std::nullopt;
  auto measured = measured_candidate(std::move(*stream));
  if (!measured) return std::nullopt;

  ColourCandidate candidate{std::move(*measured), std::nullopt};
  // The mask is written with kZip whatever compression the image uses. If any step fails, the
  // image candidate is dropped as well, so the two are replaced together or not at all.
  if (mask_resized) {
    auto mask_samples = decode_samples(document, *smask, 1, budget);
    if (!mask_samples) return std::nullopt;
    mask_samples = resample(*mask_samples, 1, mask_width, mask_height, mask_new_width, mask_new_height);
    if (!mask_samples) return std::nullopt;
    auto mask_stream = replacement_image_stream(smask->dict, *mask_samples, 1, mask_new_width,
                                                mask_new_height, kZip, settings.quality, false);
    if (!mask_stream) return std::nullopt;
    candidate.smask = measured_candidate(std::move(*mask_stream));
    if (!candidate.smask) return std::nullopt;
  }

  // Kept only when strictly smaller, both in data and as stored, than what
  // it replaces.
  std::uint64_t new_data = candidate.image.stream.data.size();
  std::uint64_t old_data = image.data.size();
  std::uint64_t new_stored = candidate.image.stored;
  const auto old_image_stored = stored_size(image);
  if (!old_image_stored) return std::nullopt;
  std::uint64_t old_stored = *old_image_stored;
  if (candidate.smask) {
    const auto old_mask_stored = stored_size(*smask);
    if (!old_mask_stored) return std::nullopt;
    new_data = cos::saturating_add(new_data, candidate.smask->stream.data.size());
    old_data = cos::saturating_add(old_data, smask->data.size());
    new_stored = cos::saturating_add(new_stored, candidate.smask->stored);
    old_stored = cos::saturating_add(old_stored, *old_mask_stored);
  }
  // Both measures have to shrink. New data of 900 bytes against 1000 is still dropped when the
  // stored sizes are 1100 against 1050, and a tie keeps the old image.
  if (new_data >= old_data || new_stored >= old_stored) return std::nullopt;
  return candidate;
}

// What apply stores for one image: the new stream, a new soft mask if that was resized too, and
// whether the image counts as resampled or only recompressed.
struct Applied {
  cos::Stream stream;
  std::optional<cos::Stream> smask;
  bool resampled = false;
};

// The new /Width or /Height differs from the old, a value missing on one
// side counting as different.
bool size_changed(const cos::Dictionary& before, const cos::Dictionary& after) {
  // Compares the dictionaries' values, so it works on whatever was finally written, without
  // knowing how the path reached it.
  for (std::string_view key : {"Width", "Height"}) {
    const cos::Object* a = before.get(key);
    const cos::Object* b = after.get(key);
    if (a == nullptr || b == nullptr || !cos::Object::equals(*a, *b)) return true;
  }
  return false;
}

// Stores a chosen result under the ids the image and its mask already have, so existing references
// lead to the new streams. The byte totals cover the image data only, not the mask.
void apply(cos::Document& document, const ImageContext& context, const cos::Stream& old, Applied applied,
           Report& report, bool& jbig2_written) {
  report.image_bytes_before = cos::saturating_add(report.image_bytes_before, old.data.size());
  report.image_bytes_after = cos::saturating_add(report.image_bytes_after, applied.stream.data.size());
  if (applied.resampled) {
    ++report.images_resampled;
  } else {
    ++report.images_recompressed;
  }
  // This and the byte count above read the new stream, so they must come before it is moved into
  // the document.
  if (filter_is_jbig2(applied.stream.dict)) jbig2_written = true;
  document.set_object(context.id.number, context.id.generation,
                      cos::Object::stream(std::move(applied.stream)));
  if (applied.smask && context.smask_id) {
    document.set_object(context.smask_id->number, context.smask_id->generation,
                        cos::Object::stream(std::move(*applied.smask)));
  }
}

std::optional<cos::ObjectId> smask_reference(const cos::Stream& image) {
  const cos::Object* smask = image.dict.get("SMask");
  // A soft mask that is not a reference gives none here, so it has no id to count or replace.
  return smask ? smask->as_reference() : std::nullopt;
}

ImageFacts facts_of(const cos::Document& document, const cos::Stream& image, const ImageContext& context,
                    const ImagePlacements& placements) {
  ImageFacts facts;
  facts.ppi = context.ppi;
  facts.bits_per_component = image.dict.get_integer("BitsPerComponent");
  facts.uncertain = placements.uncertain.contains(context.id.number);
  // True for any /SMask entry, even one from which smask_reference gets no id.
  facts.has_smask = image.dict.contains("SMask");
  facts.ccitt = cos::ccitt_params(document, image);
  const std::vector<filters::Filter> chain = cos::Stream::filter_chain_params(image.dict);
  // The emptiness test guards back(), since an unfiltered image has an empty chain.
  facts.last_is_jbig2 = !chain.empty() && chain.back().kind.tag == filters::FilterKind::JBIG2Decode;
  facts.chain_length = chain.size();
  return facts;
}

// Raises the catalog's /Version to 1.4 when neither the header nor the
// catalog already says 1.4 or later.
Result<void> raise_version_for_jbig2(cos::Document& document) {
  // JBIG2Decode came with PDF 1.4. A document that already states that version needs no change, so
  // the catalog is not rewritten.
  if (version_at_least_1_4(document.version)) return {};
  const cos::Object* root = document.trailer.get("Root");
  const auto root_id = root ? root->as_reference() : std::nullopt;
  if (!root_id) return {};
  const cos::ObjectPtr catalog = document.get_object(root_id->number, root_id->generation);
  cos::Dictionary dict;
  cos::Stream stream;
  // The catalog's dictionary may sit inside a stream object. It is copied out, changed and put
  // back, so that the stream's data survives the update.
  const bool is_stream = catalog && catalog->as_stream();
  if (catalog && catalog->as_dictionary()) {
    dict = *catalog->as_dictionary();
  } else if (is_stream) {
    stream = *catalog->as_stream();
    dict = stream.dict;
  } else {
    return std::unexpected(Error::cos(cos::Error::not_dictionary(*root_id)));
  }
  if (const cos::Object* version = dict.get("Version")) {
    // /Version may be an indirect reference, so it is resolved before comparing. A value that is
    // no name, or an older one, is overwritten below.
    const cos::ObjectPtr resolved = document.resolve(*version);
    if (const auto name = resolved->as_name(); name && version_at_least_1_4(*name)) return {};
  }
  dict.set("Version", cos::Object::name("1.4"));
  cos::Object updated;
  if (is_stream) {
    stream.dict = std::move(dict);
    updated = cos::Object::stream(std::move(stream));
  } else {
    updated = cos::Object::dictionary(std::move(dict));
  }
  // A failed replacement is passed on to the caller, although the new images are already in the
  // document by then.
  if (auto stored = document.replace_object(root_id->number, root_id->generation, std::move(updated));
      !stored)
    return std::unexpected(Error::cos(std::move(stored.error())));
  return {};
}

// Black-and-white images: stencil masks and one-bit images.
bool black_and_white(const cos::Dictionary& dict) {
  // /ImageMask is tested as well because a stencil mask may leave out its bit count.
  return is_true(dict, "ImageMask") || dict.get_integer("BitsPerComponent") == 1;
}

// The settings an image falls under: black-and-white, grey, or colour (for
// any colour space that is not grey).
const ImageSettings& settings_of(const cos::Document& document, const cos::Dictionary& dict,
                                 const Options& options) {
  // Comes first because a stencil mask has no colour space, and would otherwise fall under the
  // colour settings.
  if (black_and_white(dict)) return options.mono;
  const cos::Object* space = dict.get("ColorSpace");
  const auto components = space != nullptr ? colour_components(document, *space) : std::nullopt;
  return components == 1 ? options.gray : options.color;
}

// Whether the settings bring an image drawn at `ppi` down.
bool brought_down(const ImageSettings& settings, double ppi) {
  // Unlike the flag in colour_path, this also needs a target below the present resolution. At 200
  // ppi with a threshold of 150 and a target of 300 nothing would shrink, so the image is not
  // reported as refused.
  return settings.downsample && std::isfinite(ppi) && ppi > settings.above_ppi && settings.ppi > 0 &&
         settings.ppi < ppi;
}

// Why an image its settings bring down stayed as it was: the first
// condition of its path that it fails.
Refusal refusal_of(const cos::Document& document, const cos::Stream& image, const ImageContext& context) {
  // Works the reason out afresh from the dictionary, since the paths return only none. The order
  // decides which reason is given when several apply, and NotSmaller is what remains when no other
  // condition is met.
  const cos::Dictionary& dict = image.dict;
  const auto width = size_of(dict, "Width");
  const auto height = size_of(dict, "Height");
  // A missing or invalid size counts as too large. The `||` below therefore reads *width only when
  // it has a value.
  const bool too_large = !width || !height || std::uint64_t{*width} * *height > kMaxDecodedPixels;
  if (black_and_white(dict)) {
    if (too_large || *width >= kMaxMonoResizeWidth) return Refusal::Size;
    if (dict.contains("SMask")) return Refusal::SoftMask;
    return Refusal::NotSmaller;
  }
  const cos::Object* space = dict.get("ColorSpace");
  const auto components = space != nullptr ? colour_components(document, *space) : std::nullopt;
  if (!components) return Refusal::ColourSpace;
  if (filter_kind(dict) == FilterKind::Unsupported) return Refusal::Compression;
  const cos::Object* decode = dict.get("Decode");
  const cos::Object* mask = dict.get("Mask");
  const bool stencil_mask = mask != nullptr && [&] {
    const cos::ObjectPtr resolved = document.resolve(*mask);
    return resolved->as_stream() != nullptr && is_true(resolved->as_stream()->dict, "ImageMask");
  }();
  if (dict.get_integer("BitsPerComponent") != 8 ||
      (decode && !is_identity_decode(document, *decode, *components)) || (mask != nullptr && !stencil_mask))
    return Refusal::Encoding;
  if (too_large) return Refusal::Size;
  // These mask conditions apply without a test for resizing because this is called only for images
  // that their settings bring down.
  if (context.smask_id) {
    const cos::ObjectPtr object = document.get_object(context.smask_id->number, context.smask_id->generation);
    const cos::Stream* smask = object ? object->as_stream() : nullptr;
    if (smask == nullptr || context.smask_shared || smask->dict.get_integer("BitsPerComponent") != 8 ||
        smask->dict.contains("Matte") || smask->dict.contains("Decode"))
      return Refusal::SoftMask;
  }
  return Refusal::NotSmaller;
}

void refuse(Report& report, cos::ObjectId id, double ppi, Refusal reason) {
  // The counter covers every refusal, while the list stops at kMaxListedRefusals, so the two can
  // differ.
  ++report.images_refused;
  if (report.refused.size() < kMaxListedRefusals) report.refused.push_back({id, ppi, reason});
}

bool go_on(const ProgressFn& progress, std::uint64_t done, std::uint64_t total) {
  // Without a callback the pass goes on. A callback that returns false cancels it.
  return !progress || progress(Progress{Progress::Kind::Images, done, total});
}

}  // namespace

std::optional<MeasuredStream> measured_candidate(cos::Stream stream) {
  // Measured before the stream is moved into the result. A stream that cannot be measured is no
  // candidate, since its gain could not be compared.
  const auto size = stored_size(stream);
  if (!size) return std::nullopt;
  return MeasuredStream{std::move(stream), *size};
}

bool version_at_least_1_4(std::string_view version) {
  // Compares the first three characters as text: "1.3" fails, while "1.7" and "2.0" pass. Anything
  // shorter than three characters fails.
  return version.size() >= 3 && version.substr(0, 3) >= std::string_view("1.4");
}

// Runs in stages: find the drawn images, count who uses each soft mask, handle the images one by
// one in id order, then flush the JBIG2 group and raise the version if needed. The counts must be
// complete before the first image is handled, because sharing decides whether a mask may be
// resized.
Result<void> recompress_images(cos::Document& document, std::span<const cos::ObjectId> pages,
                               const Options& options, Report& report, const ProgressFn& progress,
                               WorkBudget& budget) {
  ImagePlacements placements = page_resources(document, pages);
  unaccounted_candidates(document, placements, options);

  // Soft masks change only with the image they belong to.
  std::unordered_map<std::uint32_t, std::uint64_t> smask_users;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> smasks;
  for (const auto& [id, ppi] : placements.effective_ppi) {
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Stream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    if (const auto smask = smask_reference(*stream)) {
      smasks.insert(*smask);
      ++smask_users[smask->number];
    }
  }
  std::vector<std::pair<cos::ObjectId, double>> work;
  work.reserve(placements.effective_ppi.size());
  for (const auto& entry : placements.effective_ppi) {
    // A drawn image that also serves as another's soft mask gets no turn of its own. Encoding it
    // separately could clash with the resizing done along with its owner.
    if (!smasks.contains(entry.first)) work.push_back(entry);
  }
  // The map has no fixed order. Sorting by id makes the grouping, the listed refusals and the
  // progress the same on each run.
  std::ranges::sort(work, [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::uint64_t total = work.size();

  Jbig2Group group;
  bool jbig2_written = false;
  for (std::uint64_t done = 0; done < total; ++done) {
    // Asked before each image. Images stored before a cancellation stay replaced in the document.
    if (!go_on(progress, done, total)) return std::unexpected(Error::cancelled());
    const auto& [id, ppi] = work[done];
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Stream* found = object ? object->as_stream() : nullptr;
    if (found == nullptr) continue;
    // A copy, because apply stores the replacement under the same id while the old dictionary and
    // data are still needed for the report.
    const cos::Stream image = *found;
    ++report.images;
    // Remembers the count so that a rise during this image's paths can be told from skips caused
    // by earlier images.
    const std::uint64_t refusals = budget.skipped;

    ImageContext context{id, ppi, smask_reference(image), false};
    if (context.smask_id) context.smask_shared = smask_users[context.smask_id->number] > 1;
    const ImageFacts facts = facts_of(document, image, context, placements);

    std::optional<MonoResult> mono = monochrome_path(document, image, facts, options.mono, budget);
    std::optional<ColourCandidate> colour;
    // The colour path runs when there is no mono result, or when that result was converted and so
    // has to compete with a colour version.
    if (!mono || mono->converted) colour = colour_path(document, image, context, options, budget);

    bool use_mono = mono.has_value();
    if (mono && colour) {
      // The mono result keeps the present soft mask; the colour one keeps it
      // too unless it resized it.
      const std::uint64_t present_mask = stream_data_length(context.smask_id, document);
      const std::uint64_t mono_size = cos::saturating_add(mono->stored, present_mask);
      const std::uint64_t colour_size = cos::saturating_add(
          colour->image.stored, colour->smask ? colour->smask->stream.data.size() : present_mask);
      // On equal sizes the mono result wins. With stored sizes of 500 for mono and 450 for colour
      // and the same mask on both sides, colour is taken.
      use_mono = colour_size >= mono_size;
    }
    if (use_mono) {
      const bool offer = mono->jbig2_winner && options.mono.compression == kJbig2;
      // Copied because the stream is moved into the document next, and the group still needs the
      // new sizes.
      const cos::Dictionary new_dict = mono->stream.dict;
      apply(document, context, image, Applied{std::move(mono->stream), std::nullopt, mono->resampled}, report,
            jbig2_written);
      if (offer && is_grey_or_mask(new_dict)) {
        // A missing or negative size leaves its known flag unset, which keeps it apart from a size
        // of 0.
        Jbig2SizeFacts sizes;
        if (const auto w = new_dict.get_integer("Width"); w && *w >= 0) {
          sizes.width_known = true;
          sizes.width = static_cast<std::uint64_t>(*w);
        }
        if (const auto h = new_dict.get_integer("Height"); h && *h >= 0) {
          sizes.height_known = true;
          sizes.height = static_cast<std::uint64_t>(*h);
        }
        group.push(document, id, sizes, std::move(mono->bitmap), report);
      }
    } else if (colour) {
      std::optional<cos::Stream> smask;
      if (colour->smask) smask = std::move(colour->smask->stream);
      // Worked out before the call, whose arguments move the new stream away.
      const bool resampled = size_changed(image.dict, colour->image.stream.dict);
      apply(document, context, image, Applied{std::move(colour->image.stream), std::move(smask), resampled},
            report, jbig2_written);
    } else if (budget.skipped > refusals) {
      refuse(report, id, ppi, Refusal::WorkBudget);
    } else if (brought_down(settings_of(document, image.dict, options), ppi) &&
               !(black_and_white(image.dict) && facts.uncertain)) {
      // An image drawn finer than its settings allow that could not be
      // brought down: the run says so rather than pass over it. (A
      // black-and-white image whose uses are uncertain is never resized.)
      refuse(report, id, ppi, refusal_of(document, image, context));
    }
  }

  // Must follow the loop, when the group has received all its images.
  group.flush(document, report);
  // This last call reports the total as done, also when there was no image to handle, and its
  // answer can still cancel.
  if (!go_on(progress, total, total)) return std::unexpected(Error::cancelled());
  // Raised once at the end, and only if a JBIG2 stream was actually stored.
  if (jbig2_written) return raise_version_for_jbig2(document);
  return {};
}

}  // namespace vexa::optimize
