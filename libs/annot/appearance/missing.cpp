/*
 * Gives annotations that lack a normal appearance one, in a clone of the document, while the
 * original stays as it was. Candidates are gathered page by page, then checked again,
 * fingerprinted and either answered from the caller's cache or drawn. Drawing tries the general
 * builder first and falls back to a label or crossed box for stamps from other software. The clone
 * is made only once a first stream exists, so an empty result means that nothing was drawn.
 */
#include "annot/appearance/missing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/appearance/stamp_face.hpp"
#include "annot/numbers.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "cos/writer.hpp"

namespace vexa::annot::appearance {
namespace {

// One row of the label table. The name is compared with the stamp's name exactly, including case;
// the label is the text drawn. The colour applies only when the annotation has no usable C of its
// own.
struct ForeignLabel {
  std::string_view name;
  std::string_view label;
  Rgb colour;
};

constexpr Rgb kGreen{0.13, 0.55, 0.13};
constexpr Rgb kBlue{0.1, 0.3, 0.7};
constexpr Rgb kRed{0.8, 0.1, 0.1};
constexpr Rgb kCrossGrey{0.45, 0.45, 0.45};

// The stamp names other software writes most, with the label and colour
// drawn for them.
constexpr ForeignLabel kForeignLabels[] = {
    {"Approved", "APPROVED", kGreen},
    {"AsIs", "AS IS", kBlue},
    {"Confidential", "CONFIDENTIAL", kRed},
    {"Departmental", "DEPARTMENTAL", kBlue},
    {"Draft", "DRAFT", kBlue},
    {"Experimental", "EXPERIMENTAL", kBlue},
    {"Expired", "EXPIRED", kRed},
    {"Final", "FINAL", kGreen},
    {"ForComment", "FOR COMMENT", kBlue},
    {"ForPublicRelease", "FOR PUBLIC RELEASE", kBlue},
    {"NotApproved", "NOT APPROVED", kRed},
    {"NotForPublicRelease", "NOT FOR PUBLIC RELEASE", kRed},
    {"Sold", "SOLD", kGreen},
    {"TopSecret", "TOP SECRET", kRed},
};

// Returns a pointer into the constant table, so it stays valid for the whole run. Null sends the
// caller on to the crossed box.
const ForeignLabel* foreign_label(std::string_view name) {
  for (const ForeignLabel& entry : kForeignLabels) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The name a foreign stamp is drawn by; none for the crossed box.
std::optional<std::string_view> foreign_stamp_name(const cos::Dictionary& dict) {
  const auto name = dict.get_name("Name");
  const auto intent = dict.get_name("IT");
  // Only a plain stamp, with no IT or with IT Stamp, falls back to Draft when Name is absent. With
  // another intent and no Name the result is empty and the crossed box is drawn; with a Name, that
  // name is used whatever the intent.
  if (!intent || *intent == "Stamp") return name.value_or("Draft");
  return name;
}

// A grey box with both diagonals, inset by half a point.
std::string crossed_box(const Rect& r, double opacity) {
  // The 1 point line is centred on its path, so half a point of inset keeps its outer edge on the
  // Rect. A Rect of 0 0 100 50 gives a box at 0.5 0.5 that is 99 wide and 49 high.
  const double x0 = r[0] + 0.5;
  const double y0 = r[1] + 0.5;
  const double x1 = r[2] - 0.5;
  const double y1 = r[3] - 0.5;
  // GS0 is looked up in the ExtGState resources, which the caller has to supply along with this
  // content.
  std::string content = opacity < 1 ? "/GS0 gs\n" : "";
  content += fmt::format("{}1 w\n{} {} {} {} re\n{} {} m {} {} l\n{} {} m {} {} l\nS\n",
                         stroke_colour_op(kCrossGrey), fmt_number(x0), fmt_number(y0), fmt_number(x1 - x0),
                         fmt_number(y1 - y0), fmt_number(x0), fmt_number(y0), fmt_number(x1), fmt_number(y1),
                         fmt_number(x0), fmt_number(y1), fmt_number(x1), fmt_number(y0));
  return content;
}

}  // namespace

std::optional<cos::Stream> foreign_stamp(const cos::Dictionary& dict) {
  if (dict.get_name("Subtype") != "Stamp") return std::nullopt;
  const cos::Object* own = dict.get("SVStamp");
  // SVStamp counts only when it is the boolean true, whereas SVPicture and SVOutline count by
  // being there at all.
  if ((own != nullptr && own->as_bool() == true) || dict.contains("SVPicture") ||
      dict.contains("SVOutline")) {
    return std::nullopt;
  }
  auto numbers = read_numbers(dict, "Rect");
  if (!numbers || numbers->size() != 4) return std::nullopt;
  if (!std::all_of(numbers->begin(), numbers->end(), [](double v) { return std::isfinite(v); })) {
    return std::nullopt;
  }
  const auto& n = *numbers;
  // A Rect may name any two opposite corners: 100 50 0 0 becomes 0 0 100 50.
  const Rect rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
  // At exactly 1 point the inset box shrinks to zero width or height; anything smaller would make
  // it negative.
  if (!(rect[2] - rect[0] >= 1) || !(rect[3] - rect[1] >= 1)) return std::nullopt;

  double opacity = 1;
  if (const cos::Object* ca = dict.get("CA")) {
    // A CA that is not a finite number leaves the stamp opaque, and one outside the range is
    // clamped, so 1.7 becomes 1.
    if (auto value = ca->as_number(); value && std::isfinite(*value)) opacity = std::clamp(*value, 0.0, 1.0);
  }
  const std::optional<Rgb> colour = read_colour(dict, "C").rgb_or_none();

  cos::Dictionary resources;
  if (auto state = opacity_gstate({opacity, opacity, opacity}, false)) {
    resources.set("ExtGState", std::move(*state));
  }

  const auto name = foreign_stamp_name(dict);
  // A missing name and an unlisted one both end in the crossed box, which stays grey even when C
  // is set.
  if (const ForeignLabel* label = name ? foreign_label(*name) : nullptr) {
    return draw_stamp_text(label->label, false, rect, colour.value_or(label->colour), opacity, std::nullopt,
                           std::move(resources));
  }
  return new_form_xobject(rect, crossed_box(rect, opacity), std::move(resources));
}

}  // namespace vexa::annot::appearance

namespace vexa::annot {
namespace {

bool never_drawn(std::string_view subtype) {
  return subtype == "Popup" || subtype == "Link" || subtype == "Widget";
}

// Only the presence of N is tested, not what it holds. An AP that does not resolve to a dictionary
// counts as no appearance.
bool has_normal_appearance(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* ap = dict.get("AP");
  if (ap == nullptr) return false;
  auto resolved = document.resolve_dictionary(*ap);
  return resolved && resolved->contains("N");
}

// What an appearance drawn for the annotation depends on: its dictionary
// as stored (the builders read its direct values only), hashed twice with
// unrelated functions so that a changed comment never meets a stale entry.
std::array<std::uint64_t, 2> fingerprint(const cos::Dictionary& dict) {
  cos::Bytes bytes;
  cos::writer::write_dictionary(dict, bytes);
  const std::string_view text = cos::as_chars(bytes);
  // This is 64-bit FNV-1a over the serialized bytes, with their length mixed in at the end. The
  // std::hash half may differ between builds, so fingerprints are only fit for comparison within a
  // running process.
  std::uint64_t fnv = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    fnv ^= c;
    fnv *= 0x100000001b3ull;
  }
  return {std::hash<std::string_view>{}(text), fnv ^ text.size()};
}

// An object that is neither dictionary nor stream gives an empty dictionary, which wants_drawing
// then turns down for lack of a Subtype.
cos::Dictionary dict_of_object(const cos::Object& object) {
  if (const cos::Dictionary* dict = object.as_dictionary()) return *dict;
  if (const cos::Stream* stream = object.as_stream()) return stream->dict;
  return {};
}

void remember(AppearanceCache& cache, cos::ObjectId id, const std::array<std::uint64_t, 2>& print,
              const cos::Stream& stream) {
  // A full map is emptied as a whole instead of choosing entries to evict; the byte total must be
  // reset with it.
  if (cache.entries.size() >= AppearanceCache::kMaxEntries) {
    cache.entries.clear();
    cache.bytes = 0;
  }
  // A replaced entry gives back its bytes first.
  if (auto old = cache.entries.find(id); old != cache.entries.end()) {
    // The min keeps the unsigned total from wrapping below zero.
    cache.bytes -= std::min<std::uint64_t>(cache.bytes, old->second.stream.data.size());
    cache.entries.erase(old);
  }
  const std::uint64_t size = stream.data.size();
  // The old entry is already gone here, so a stream too large to keep leaves no outdated one
  // behind. The limit is 67,108,864 bytes: with 67,000,000 held, a stream of 200,000 is not
  // stored.
  if (cache.bytes + size > AppearanceCache::kMaxBytes) return;
  cache.bytes += size;
  cache.entries.insert_or_assign(id, AppearanceCache::Entry{print, stream});
}

// Whether the annotation is drawn when it lacks a normal appearance: its
// dictionary as stored (a stream's dictionary for a stream).
bool wants_drawing(const cos::Document& document, const cos::Dictionary& dict) {
  const auto subtype = dict.get_name("Subtype");
  if (!subtype || never_drawn(*subtype)) return false;
  return !has_normal_appearance(document, dict);
}

}  // namespace

std::vector<cos::ObjectId> appearance_candidates(const cos::Document& document, cos::ObjectId page) {
  std::vector<cos::ObjectId> candidates;
  for (const cos::Object& entry : page_annots(document, page)) {
    const auto reference = entry.as_reference();
    // Annotations written directly into the array are skipped, since drawing and installing
    // address them by object number.
    if (!reference) continue;
    const cos::ObjectPtr object = document.get_object(reference->number, reference->generation);
    const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
    if (dict && wants_drawing(document, *dict)) candidates.push_back(*reference);
  }
  return candidates;
}

std::optional<cos::Document> draw_candidate_appearances(const cos::Document& document,
                                                        std::span<const cos::ObjectId> candidates,
                                                        AppearanceCache& cache) {
  std::optional<cos::Document> copy;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  for (const cos::ObjectId& id : candidates) {
    if (!visited.insert(id).second) continue;
    cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Dictionary dict = object ? dict_of_object(*object) : cos::Dictionary();
    // Lists kept by a caller may be older than the document, so each candidate is tested again.
    if (!wants_drawing(document, dict)) continue;

    // The fingerprint covers the dictionary with its indirect drawing values taken in, so an edit
    // to a shared border style also forces a new drawing.
    const auto print = fingerprint(appearance::drawing_dictionary(document, dict));
    std::optional<cos::Stream> stream;
    if (auto cached = cache.entries.find(id); cached != cache.entries.end() && cached->second.fingerprint == print) {
      ++cache.hits;
      stream = cached->second.stream;
    } else {
      stream = appearance::build_for_dict(document, dict);
      if (!stream) stream = appearance::foreign_stamp(dict);
      // A failure is not remembered, so such an annotation is tried again on the next call.
      if (!stream) continue;
      ++cache.builds;
      remember(cache, id, print, *stream);
    }

    // Reads go on using the original document, so earlier installs in the copy cannot influence
    // later drawings.
    if (!copy) copy = clone_document(document);
    // A comment the copy cannot take stays without an appearance.
    (void)appearance::install(*copy, id.number, id.generation, dict, std::move(*stream), false);
  }
  return copy;
}

std::optional<cos::Document> draw_missing_appearances(const cos::Document& document, AppearanceCache& cache) {
  auto pages = page_ids(document);
  if (!pages) return std::nullopt;
  std::vector<cos::ObjectId> candidates;
  for (const cos::ObjectId& page : *pages) {
    // An annotation listed on two pages appears twice here; the drawing step drops the repeat.
    for (const cos::ObjectId& id : appearance_candidates(document, page)) candidates.push_back(id);
  }
  return draw_candidate_appearances(document, candidates, cache);
}

}  // namespace vexa::annot
