/*
 * Adds a U3D or PRC model to a page as a 3D annotation with a still picture, the poster, as its
 * appearance. The request is checked first, then the poster's content is built, either a grey
 * frame with a caption or the caller's picture. The model, the appearance and the annotation are
 * stored in that order, since each later object refers to earlier ones by id. The document's
 * declared version, and for PRC its extension level, are raised last where needed. All writes go
 * to a copy that replaces the caller's document only at the end.
 */
#include "annot/model3d.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "annot/appearance/draw.hpp"
#include "annot/numbers.hpp"
#include "annot/pages.hpp"
#include "fonts/standard14.hpp"

namespace vexa::annot {

namespace {

// Coordinates at or beyond this magnitude are refused.
constexpr double kMaxCoordinate = 10'000'000;
constexpr std::string_view kCaption = "3D model";

// The finiteness test also refuses NaN and infinity. The limit itself is excluded, so 9,999,999
// passes and 10,000,000 doesn't.
bool usable(double value) { return std::isfinite(value) && std::fabs(value) < kMaxCoordinate; }

bool usable(const Rect& rect) {
  return std::ranges::all_of(rect, [](double v) { return usable(v); });
}

// Accepts any two opposite corners: {200, 300, 100, 50} becomes {100, 50, 200, 300}. Code that
// subtracts the corners later relies on this order for widths and heights that aren't negative.
Rect normalised(const Rect& rect) {
  return {std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
          std::max(rect[1], rect[3])};
}

std::string_view activation_name(Activation3d activation) {
  switch (activation) {
    case Activation3d::PageOpen:
      return "PO";
    case Activation3d::PageVisible:
      return "PV";
    case Activation3d::Click:
      break;
  }
  // Reached by Click through its break, and by a value outside the enumeration, so a valid name is
  // always returned.
  return "XA";
}

// The poster's content and resources.
struct Poster {
  std::string content;
  cos::Dictionary resources;
};

// The grey frame with the caption centred when it can be drawn at 2 pt or
// more.
Poster placeholder(const Rect& r) {
  const double w = r[2] - r[0];
  const double h = r[3] - r[1];
  Poster poster;
  // The outline is 1 wide and is stroked along the middle of its path. Moving the path in by 0.5
  // on each side keeps the whole stroke inside the rectangle: from 100 to 200 the path runs from
  // 100.5 to 199.5. The sides must be at least 1 long, or w - 1 would be negative.
  poster.content = fmt::format("0.94 g {} {} {} {} re f\n0.45 G 1 w {} {} {} {} re S\n", fmt_number(r[0]),
                               fmt_number(r[1]), fmt_number(w), fmt_number(h), fmt_number(r[0] + 0.5),
                               fmt_number(r[1] + 0.5), fmt_number(w - 1), fmt_number(h - 1));
  // The caption's width at size 1, used to scale it. The negated test catches zero, which would be
  // divided by below, as well as NaN.
  const double unit = fonts::helvetica_text_width(kCaption, 1);
  if (!(unit > 0)) return poster;
  // The caption takes at most 80% of the width and 40% of the height, and never exceeds 14. In a
  // wide frame 20 high the size is 8 and the baseline lies (20 - 5.6) / 2 = 7.2 above the bottom
  // edge. Under a height of 5 the size falls below 2 and the frame stays empty.
  const double size = std::min({0.8 * w / unit, 0.4 * h, 14.0});
  if (!(size >= 2)) return poster;
  poster.content += fmt::format("BT 0.3 g /Helv {} Tf {} {} Td ({}) Tj ET\n", fmt_number(size),
                                fmt_number(r[0] + (w - unit * size) / 2),
                                fmt_number(r[1] + (h - 0.7 * size) / 2), kCaption);
  // The content names /Helv, so the font must be listed under that name. A frame without a caption
  // needs no resources.
  poster.resources.set("Font", appearance::helv_font());
  return poster;
}

// The picture drawn in the poster rectangle, which must lie inside the
// annotation rectangle (up to rounding) and is clipped to it.
std::expected<Poster, Error> picture(const Rect& r, const Model3dRequest& request) {
  const Error outside = Error::invalid(std::string(kPosterOutsideMessage));
  if (!usable(request.poster_rect)) return std::unexpected(outside);
  const Rect p = normalised(request.poster_rect);
  // The tolerance grows with the coordinates: it is 1e-9 for small ones and 1e-6 around 1000, as
  // rounding errors in doubles grow too.
  const double t = 1e-9 * std::max({1.0, std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2]), std::fabs(r[3])});
  if (!(p[0] >= r[0] - t && p[1] >= r[1] - t && p[2] <= r[2] + t && p[3] <= r[3] + t))
    return std::unexpected(outside);
  // Cuts off the overshoot that the tolerance let through, so the picture never reaches past the
  // annotation. A poster without area passes the test above and is refused by the next one.
  const Rect clipped{std::max(p[0], r[0]), std::max(p[1], r[1]), std::min(p[2], r[2]), std::min(p[3], r[3])};
  if (!(clipped[2] > clipped[0] && clipped[3] > clipped[1])) return std::unexpected(outside);

  const bool image = request.poster_kind == PosterKind::Image;
  // The size from the request is handed over only for a poster that isn't an image. No placement
  // means that no usable size was found, which is reported with its own message.
  auto matrix = appearance::picture_placement(
      clipped, image, image ? std::nullopt : std::optional<Size>(request.poster_size));
  if (!matrix) return std::unexpected(Error::invalid(std::string(kPosterNoSizeMessage)));
  Poster poster;
  // The name /Pic must be the same here and in the /XObject resources below. The q and Q pair
  // confines the matrix to the picture.
  poster.content = fmt::format("q {} /Pic Do Q\n", *matrix);
  cos::Dictionary xobjects;
  xobjects.set("Pic", cos::Object::reference(request.poster));
  poster.resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
  return poster;
}

cos::Object reals(const Rect& r) {
  return cos::Object::array(
      {cos::Object::real(r[0]), cos::Object::real(r[1]), cos::Object::real(r[2]), cos::Object::real(r[3])});
}

// The catalog's object id when the trailer's /Root is a reference.
std::optional<cos::ObjectId> catalog_id(const cos::Document& document) {
  const cos::Object* root = document.trailer.get("Root");
  return root ? root->as_reference() : std::nullopt;
}

// Stores `dict` as the catalog's dictionary (a stream catalog keeps its
// data); a catalog that is neither is refused.
std::expected<void, Error> store_catalog(cos::Document& document, cos::ObjectId id, cos::Dictionary dict) {
  // `dict` replaces the whole dictionary, so callers pass a changed copy of the present one, not
  // just the new keys.
  const cos::ObjectPtr old = document.get_object(id.number, id.generation);
  cos::Object updated;
  if (const cos::Stream* stream = old ? old->as_stream() : nullptr) {
    cos::Stream copy = *stream;
    copy.dict = std::move(dict);
    updated = cos::Object::stream(std::move(copy));
  } else if (old && old->as_dictionary()) {
    updated = cos::Object::dictionary(std::move(dict));
  } else {
    return std::unexpected(Error::cos(cos::Error::not_dictionary(id)));
  }
  if (auto stored = document.replace_object(id.number, id.generation, std::move(updated)); !stored)
    return std::unexpected(Error::cos(stored.error()));
  return {};
}

// Compares the first three characters as text, which is enough for versions such as "1.7" and
// "2.0". Anything after them is ignored, so "1.10" counts as "1.1", and a text shorter than three
// is never at least the target.
bool text_at_least(std::string_view text, std::string_view target) {
  return text.size() >= 3 && text.substr(0, 3).compare(target.substr(0, 3)) >= 0;
}

// Declares `target` as the catalog's /Version when the document is below it.
std::expected<void, Error> raise_version(cos::Document& document, std::string_view target) {
  const auto id = catalog_id(document);
  // Without an indirect catalog there is no object to store into, and the call succeeds without a
  // change. A version is only ever raised, never lowered.
  if (!id || version_at_least(document, target)) return {};
  const cos::ObjectPtr catalog = document.get_object(id->number, id->generation);
  const cos::Dictionary* dict = dictionary_of(catalog.get());
  if (!dict) return std::unexpected(Error::cos(cos::Error::not_dictionary(*id)));
  cos::Dictionary copy = *dict;
  copy.set("Version", cos::Object::name(target));
  return store_catalog(document, *id, std::move(copy));
}

}  // namespace

// Goes by the first bytes alone and doesn't parse the model. U3D needs a zero byte after its three
// letters, so "U3Dx" is refused, as is empty input.
std::expected<ModelFormat, Error> check_3d_model(cos::BytesView model) {
  if (model.size() > kMaxModelBytes)
    return std::unexpected(Error::model_too_large(model.size(), kMaxModelBytes));
  if (model.size() >= 4 && model[0] == 'U' && model[1] == '3' && model[2] == 'D' && model[3] == 0)
    return ModelFormat::U3D;
  if (model.size() >= 3 && model[0] == 'P' && model[1] == 'R' && model[2] == 'C') return ModelFormat::PRC;
  return std::unexpected(Error::not_a_3d_model());
}

bool version_at_least(const cos::Document& document, std::string_view target) {
  // The document's own version or the catalog's /Version is enough by itself, so a low value in
  // one doesn't outweigh a high one in the other.
  if (text_at_least(document.version, target)) return true;
  const auto id = catalog_id(document);
  if (!id) return false;
  const cos::ObjectPtr catalog = document.get_object(id->number, id->generation);
  const cos::Dictionary* dict = dictionary_of(catalog.get());
  if (!dict) return false;
  const cos::Object* version = dict->get("Version");
  if (!version) return false;
  const cos::ObjectPtr resolved = document.resolve(*version);
  const auto name = resolved ? resolved->as_name() : std::nullopt;
  return name && text_at_least(*name, target);
}

std::expected<void, Error> set_extension_level(cos::Document& document) {
  const auto id = catalog_id(document);
  if (!id) return {};
  const cos::ObjectPtr catalog = document.get_object(id->number, id->generation);
  // May be null. That is reported only further down, just before the catalog would be written.
  const cos::Dictionary* catalog_dict = dictionary_of(catalog.get());

  cos::Dictionary extensions;
  if (const cos::Object* held = catalog_dict ? catalog_dict->get("Extensions") : nullptr) {
    const cos::ObjectPtr resolved = document.resolve(*held);
    const cos::Dictionary* dict = dictionary_of(resolved.get());
    // An /Extensions or /ADBE that isn't a dictionary is left as found and counts as success.
    // Dictionaries are copied instead, so entries of other developers and unknown keys survive.
    if (!dict) return {};
    extensions = *dict;
  }
  cos::Dictionary adbe;
  if (const cos::Object* held = extensions.get("ADBE")) {
    const cos::ObjectPtr resolved = document.resolve(*held);
    const cos::Dictionary* dict = dictionary_of(resolved.get());
    if (!dict) return {};
    adbe = *dict;
  }
  // Any positive whole level already there is kept, even when written as a real such as 3.0. Zero,
  // a negative number, 1.5 or a value of another type is replaced by 1.
  if (const cos::Object* level = adbe.get("ExtensionLevel")) {
    const cos::ObjectPtr resolved = document.resolve(*level);
    if (resolved) {
      if (auto integer = resolved->as_integer(); integer && *integer > 0) return {};
      if (auto real = resolved->as_real();
          real && std::isfinite(*real) && *real == std::trunc(*real) && *real > 0)
        return {};
    }
  }
  adbe.set("BaseVersion", cos::Object::name("1.7"));
  adbe.set("ExtensionLevel", cos::Object::integer(1));
  extensions.set("ADBE", cos::Object::dictionary(std::move(adbe)));
  if (!catalog_dict) return std::unexpected(Error::cos(cos::Error::not_dictionary(*id)));
  cos::Dictionary copy = *catalog_dict;
  // Stored directly in the catalog, even if /Extensions was a reference before; the object it
  // pointed to isn't changed.
  copy.set("Extensions", cos::Object::dictionary(std::move(extensions)));
  return store_catalog(document, *id, std::move(copy));
}

std::expected<std::uint64_t, Error> add_3d_model(cos::Document& document, const Model3dRequest& request,
                                                 const EditStamp& stamp) {
  // A request without a model becomes empty bytes, which check_3d_model refuses as not a 3D model.
  const cos::BytesView bytes = request.model ? request.model->view() : cos::BytesView{};
  const auto format = check_3d_model(bytes);
  if (!format) return std::unexpected(format.error());
  const auto ids = page_ids(document);
  if (!ids) return std::unexpected(ids.error());
  if (request.page >= ids->size()) return std::unexpected(Error::page_missing(request.page));
  const cos::ObjectId page_id = (*ids)[request.page];

  if (!usable(request.rect)) return std::unexpected(Error::invalid(std::string(kModelRectMessage)));
  const Rect r = normalised(request.rect);
  // Both sides must measure at least 1 after sorting the corners, so {100, 100, 100.5, 300} is
  // refused. The placeholder's frame depends on this.
  if (!(r[2] - r[0] >= 1 && r[3] - r[1] >= 1))
    return std::unexpected(Error::invalid(std::string(kModelRectMessage)));

  auto poster = request.poster_kind == PosterKind::None ? std::expected<Poster, Error>(placeholder(r))
                                                        : picture(r, request);
  if (!poster) return std::unexpected(poster.error());

  // Everything is stored into a copy, so that a failure part way leaves the
  // caller's document as it was.
  cos::Document trial = document;
  cos::Dictionary model_dict;
  model_dict.set("Type", cos::Object::name("3D"));
  model_dict.set("Subtype", cos::Object::name(*format == ModelFormat::U3D ? "U3D" : "PRC"));
  const cos::ObjectId model_id =
      trial.add_object(cos::Object::stream(cos::Stream::flate(std::move(model_dict), bytes)));
  // Moves the resources out of `poster`, which must not be used for them again.
  const cos::ObjectId appearance_id = trial.add_object(
      cos::Object::stream(appearance::new_form_xobject(r, poster->content, std::move(poster->resources))));

  cos::Dictionary annot;
  annot.set("Type", cos::Object::name("Annot"));
  annot.set("Subtype", cos::Object::name("3D"));
  annot.set("Rect", reals(r));
  annot.set("P", cos::Object::reference(page_id));
  annot.set("F", cos::Object::integer(4));
  // An empty description or name leaves its key out altogether instead of writing an empty string.
  if (!request.description.empty())
    annot.set("Contents", cos::Object::string(cos::encode_text_string(request.description)));
  if (!stamp.name.empty()) annot.set("NM", cos::Object::string(cos::encode_text_string(stamp.name)));
  if (stamp.date) annot.set("M", cos::Object::string(*stamp.date));
  annot.set("3DD", cos::Object::reference(model_id));
  cos::Dictionary activation;
  activation.set("A", cos::Object::name(activation_name(request.activation)));
  annot.set("3DA", cos::Object::dictionary(std::move(activation)));
  cos::Dictionary appearances;
  appearances.set("N", cos::Object::reference(appearance_id));
  annot.set("AP", cos::Object::dictionary(std::move(appearances)));
  const cos::ObjectId annot_id = trial.add_dictionary(std::move(annot));

  std::vector<cos::Object> annots = page_annots(trial, page_id);
  // Taken before the new entry is appended, so it is that entry's position: with three entries on
  // the page it is 3. This is the index the lookup functions expect.
  const std::uint64_t index = annots.size();
  annots.push_back(cos::Object::reference(annot_id));
  if (auto stored = set_page_annots(trial, page_id, std::move(annots)); !stored)
    return std::unexpected(stored.error());

  if (auto raised = raise_version(trial, *format == ModelFormat::U3D ? "1.6" : "1.7"); !raised)
    return std::unexpected(raised.error());
  // Runs after the version was raised, so it sees the final one. A PRC model in a 1.7 document
  // gets the extension entry, one in a 2.0 document doesn't, and U3D never does.
  if (*format == ModelFormat::PRC && !version_at_least(trial, "2.0")) {
    if (auto declared = set_extension_level(trial); !declared) return std::unexpected(declared.error());
  }
  // The only line that changes the caller's document. Each earlier return just drops the copy with
  // whatever was added to it.
  document = std::move(trial);
  return index;
}

}  // namespace vexa::annot
