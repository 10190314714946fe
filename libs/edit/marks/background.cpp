/*
 * Puts a colour or picture behind pages and, where asked, first switches off the white fill that
 * would hide it. Switching off stores a changed copy of one content stream with a record in its
 * dictionary, and repoints /Contents at the copy; the old stream object is not edited. Switching
 * on reads that record, checks it against the current content and points back to the old stream or
 * to a new copy. apply_background runs all its steps on a copy of the document and hands it over
 * at the end.
 */
#include "edit/marks/background.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "cos/stream_data.hpp"
#include "edit/apply.hpp"
#include "edit/marks/backdrop.hpp"
#include "edit/marks/marks.hpp"
#include "edit/page_content.hpp"
#include "edit/marks/place.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit::apply {

namespace {

// The page's entry with the /Contents and /Resources its object holds now:
// the page list is read once per operation, while the operation changes
// pages as it goes.
pages::PageEntry current_entry(const cos::Document& document, const pages::PageEntry& page) {
  pages::PageEntry entry = page;
  const cos::ObjectPtr object = document.get_object(page.id.number, page.id.generation);
  const cos::Dictionary* dict = object->as_dictionary();
  if (dict == nullptr && object->as_stream()) dict = &object->as_stream()->dict;
  if (dict == nullptr) return entry;
  if (const cos::Object* contents = dict->get("Contents")) {
    entry.dictionary.set("Contents", *contents);
  } else {
    // A page object without /Contents clears the entry, since an old value would name streams the
    // page no longer uses. A missing /Resources below keeps the value from the page list.
    entry.dictionary.remove("Contents");
  }
  if (const cos::Object* resources = dict->get("Resources")) entry.dictionary.set("Resources", *resources);
  return entry;
}

// The fill operators a record may hold: the ones a removal puts back.
bool is_restorable_fill(std::string_view op) { return op == "f" || op == "F" || op == "f*"; }

// The stream's data decoded strictly within the backdrop budget.
std::optional<cos::Bytes> strict_data(const cos::Stream& stream) {
  // A fresh budget for each call, so decoding one stream does not reduce what the next may use. A
  // stream that fails to decode gives no value, and the callers then change nothing for it.
  cos::StreamBudget budget(kMaxBackdropContent);
  auto data = cos::stream_bytes(budget, stream, kMaxBackdropContent, &cos::Stream::decode_budgeted_strict);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// The stream `id` with `data` in place of its own: its dictionary without
// /Length, /DL and a record, compressed, stored as a new object; with a
// record the new dictionary carries it.
cos::ObjectId store_copy(cos::Document& document, const cos::Stream& stream, cos::BytesView data,
                         const std::optional<cos::Dictionary>& record) {
  cos::Dictionary dict = stream.dict;
  // Both keys describe the size of the old data and would be false for the new. The old record
  // goes as well, so a copy never inherits one and has a record just when the caller passes it.
  dict.remove("Length");
  dict.remove("DL");
  dict.remove(kBackdropKey);
  if (record) dict.set(std::string(kBackdropKey), cos::Object::dictionary(*record));
  return document.add_object(cos::Object::stream(cos::Stream::flate(std::move(dict), data)));
}

// A number of a record's /Was that names an object number or generation:
// an integer, or a finite real without fraction, at least 0 and below
// `limit`.
std::optional<std::uint64_t> id_part(const cos::Object& value, std::uint64_t limit) {
  const std::optional<std::int64_t> n = value.as_integral();
  // The limit is what makes the casts in restored_stream lossless: object numbers stay below 2^32
  // and generations below 2^16. So 12 and 12.0 are accepted, 12.5 and -1 are not.
  if (!n || *n < 0 || static_cast<std::uint64_t>(*n) >= limit) return std::nullopt;
  if (const std::optional<double> real = value.as_real(); real && !std::isfinite(*real)) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

// The object a record's stream should be replaced by, or none when the
// record does not pass every check.
std::optional<cos::ObjectId> restored_stream(cos::Document& document, const pages::PageEntry& page,
                                             cos::ObjectId id, const cos::Stream& stream) {
  // Checks go from cheap to costly: the record's shape, the "n" it points to, the digest of what
  // precedes it, and last a trial classification of the whole page. None of them changes the
  // document; a new object is stored at the very end.
  const cos::Object* value = stream.dict.get(kBackdropKey);
  const cos::Dictionary* record = value ? value->as_dictionary() : nullptr;
  if (record == nullptr) return std::nullopt;
  const cos::Object* index_value = record->get("Index");
  const cos::Object* op_value = record->get("Op");
  const cos::Object* before_value = record->get("Before");
  if (!index_value || !op_value || !op_value->as_string() || !before_value || !before_value->as_string()) {
    return std::nullopt;
  }
  // A missing integral value becomes -1 and falls under the same test as a negative index, before
  // the cast to an unsigned type.
  const std::int64_t index = index_value->as_integral().value_or(-1);
  if (index < 0) return std::nullopt;
  const std::string& op = op_value->as_string()->bytes;
  if (!is_restorable_fill(op)) return std::nullopt;

  const std::optional<cos::Bytes> data = strict_data(stream);
  if (!data) return std::nullopt;
  const cos::BytesView parsed = cos::BytesView(*data).first(std::min(data->size(), kMaxBackdropContent));
  const content::Content content = content::parse(parsed);
  const auto at = static_cast<std::size_t>(index);
  if (at >= content.operations.size()) return std::nullopt;
  const content::Operation& no_op = content.operations[at];
  // The operation must still be a bare "n". If operations were inserted or removed before it, the
  // index usually lands elsewhere, and the digest below catches the cases where it lands on
  // another "n".
  if (no_op.op != "n" || !no_op.operands.empty()) return std::nullopt;
  const Digest digest = backdrop_digest(content.operations, at);
  if (before_value->as_string()->bytes != std::string(digest.begin(), digest.end())) return std::nullopt;
  // The offsets are used for iterator arithmetic next, so they have to lie in order within the
  // data.
  if (no_op.start > no_op.end || no_op.end > data->size()) return std::nullopt;

  // Splices the recorded operator over the "n": "0 0 612 792 re n" with "f" becomes "0 0 612 792
  // re f", and the bytes around it stay as they were.
  cos::Bytes restored(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(no_op.start));
  restored.insert(restored.end(), op.begin(), op.end());
  restored.insert(restored.end(), data->begin() + static_cast<std::ptrdiff_t>(no_op.end), data->end());

  // Only switch the fill back on when it would again be the page's backdrop,
  // at the very place it was taken from.
  const BackdropInfo info = classify_backdrop(document, page, BackdropTrial{id, restored});
  const auto position = backdrop_position(info);
  // The length test makes sure the fill found is the operator alone, with no stray operands taken
  // into its range.
  if (info.kind != BackdropKind::Fill || !position || info.streams[position->first].id != id ||
      position->second != no_op.start || info.end - info.start != op.size()) {
    return std::nullopt;
  }

  std::optional<cos::ObjectId> was;
  // A /Was that is missing or is not a pair merely leaves `was` empty, and a new copy is made
  // further down. A pair with an impossible number refuses the whole record.
  if (const cos::Object* was_value = record->get("Was");
      was_value && was_value->as_array() && was_value->as_array()->size() == 2) {
    const cos::Array& parts = *was_value->as_array();
    const std::optional<std::uint64_t> number = id_part(parts[0], std::uint64_t{1} << 32);
    const std::optional<std::uint64_t> generation = id_part(parts[1], std::uint64_t{1} << 16);
    if (!number || !generation) return std::nullopt;
    was = cos::ObjectId{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
  }
  if (was) {
    // The object is reused if its decoded bytes equal the restored ones, which avoids storing a
    // duplicate. The number alone proves nothing, as that object may have changed since the record
    // was written.
    const cos::ObjectPtr original = document.get_object(was->number, was->generation);
    if (const cos::Stream* earlier = original->as_stream();
        earlier && !earlier->dict.contains(kBackdropKey) && !earlier->dict.contains(place::kMarkKey) &&
        !earlier->dict.contains("SVAdded")) {
      if (const std::optional<cos::Bytes> earlier_data = strict_data(*earlier); earlier_data == restored) {
        return *was;
      }
    }
  }
  return store_copy(document, stream, restored, std::nullopt);
}

}  // namespace

// Returns false when there is nothing to switch off or the fill cannot be placed; errors come from
// reading or writing the page's content list.
std::expected<bool, Error> neutralise_backdrop(cos::Document& document, const pages::PageEntry& page) {
  const pages::PageEntry entry = current_entry(document, page);
  const BackdropInfo info = classify_backdrop(document, entry);
  if (info.kind != BackdropKind::Fill) return false;
  const auto position = backdrop_position(info);
  if (!position) return false;
  const auto [s, offset] = *position;

  std::string op;
  if (info.start <= info.end && info.end <= info.joined.size()) {
    op.assign(info.joined.begin() + static_cast<std::ptrdiff_t>(info.start),
              info.joined.begin() + static_cast<std::ptrdiff_t>(info.end));
  }
  // Only a bare fill operator can be put back when the background goes: a
  // fill written with stray operands would stay switched off for good.
  if (!is_restorable_fill(op)) return false;
  // "n" ends the path without painting, so the path operators before it stay valid and a later
  // removal can put the fill back.
  const ContentReplacement off{info.start, info.end, cos::Bytes{'n'}};
  std::vector<cos::Bytes> streams = replace_content_ranges(info.joined, info.ends, std::span(&off, 1));
  if (s >= streams.size()) return false;
  const cos::Bytes& data = streams[s];

  // The index has to count within this stream alone, because restoring parses the stream alone.
  // For "1 g 0 0 612 792 re f" the fill is at offset 19; after the change the operations are g, re
  // and n, so the index is 2 and the digest covers g and re.
  const cos::BytesView parsed = cos::BytesView(data).first(std::min(data.size(), kMaxBackdropContent));
  const content::Content content = content::parse(parsed);
  // The replaced range is the first change in the stream, so the "n" starts at the very offset the
  // fill had, even when "f*" became one byte shorter.
  const auto found =
      std::find_if(content.operations.begin(), content.operations.end(),
                   [&](const content::Operation& o) { return o.start == offset && o.op == "n"; });
  if (found == content.operations.end()) return false;
  const auto index = static_cast<std::size_t>(found - content.operations.begin());

  const cos::ObjectId old_id = info.streams[s].id;
  BackdropRecord record;
  record.index = static_cast<std::int64_t>(index);
  record.op = op;
  record.before = backdrop_digest(content.operations, index);
  record.was = old_id;

  const cos::ObjectPtr old_object = document.get_object(old_id.number, old_id.generation);
  const cos::Stream* old_stream = old_object->as_stream();
  if (old_stream == nullptr) return false;
  const cos::ObjectId new_id = store_copy(document, *old_stream, data, record.to_dictionary());

  auto listed = page_content_streams(document, page.id);
  if (!listed) return std::unexpected(listed.error());
  std::vector<cos::Object> entries = std::move(*listed);
  bool replaced = false;
  for (cos::Object& e : entries) {
    // Matching by object id, not by position, finds the entry even if the content list read here
    // is arranged differently from the /Contents the classification saw.
    if (e.as_reference() == old_id) {
      e = cos::Object::reference(new_id);
      replaced = true;
    }
  }
  if (!replaced) return false;
  if (auto stored = set_page_contents_list(document, page.id, std::move(entries)); !stored) {
    return std::unexpected(stored.error());
  }
  return true;
}

std::expected<std::size_t, Error> restore_backdrops(cos::Document& document, const pages::PageEntry& page) {
  auto listed = page_content_streams(document, page.id);
  if (!listed) return std::unexpected(listed.error());
  std::vector<cos::Object> entries = std::move(*listed);
  // Taken once before the loop, so each record is judged against the page as it was on entry, not
  // against replacements made along the way.
  const pages::PageEntry entry = current_entry(document, page);

  // Each record is looked at once; repeated references share the outcome.
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::optional<cos::ObjectId>> outcomes;
  std::size_t changed = 0;
  for (cos::Object& e : entries) {
    const std::optional<cos::ObjectId> id = e.as_reference();
    if (!id) continue;
    const std::pair key{id->number, id->generation};
    auto known = outcomes.find(key);
    // Failures are remembered too. Sharing the outcome also keeps a stream listed twice from
    // getting two separate copies.
    if (known == outcomes.end()) {
      std::optional<cos::ObjectId> outcome;
      const cos::ObjectPtr object = document.get_object(id->number, id->generation);
      if (const cos::Stream* stream = object->as_stream(); stream && stream->dict.contains(kBackdropKey)) {
        outcome = restored_stream(document, entry, *id, *stream);
      }
      known = outcomes.emplace(key, outcome).first;
    }
    if (known->second) {
      e = cos::Object::reference(*known->second);
      // Counts replaced entries, so a stream referenced twice adds 2.
      ++changed;
    }
  }
  if (changed > 0) {
    if (auto stored = set_page_contents_list(document, page.id, std::move(entries)); !stored) {
      return std::unexpected(stored.error());
    }
  }
  return changed;
}

std::expected<void, Error> apply_background(cos::Document& document, std::span<const std::size_t> pages,
                                            const BackgroundSpec& spec, bool replace) {
  // Steps below may fail after some pages are done. Working on a copy means an error return leaves
  // the caller's document as it was.
  cos::Document copy = document;
  auto selected = PageSelection::of(copy, pages);
  if (!selected) return std::unexpected(selected.error());
  const PageSelection& page_list = *selected;
  if (replace) {
    if (auto removed = remove_marks(copy, pages, MarkKind::Background); !removed) {
      return std::unexpected(removed.error());
    }
  }

  // NaN and infinities become fully opaque; finite values are held in range, so 1.7 gives 1 and
  // -0.5 gives 0.
  const double opacity = std::isfinite(spec.opacity) ? std::clamp(spec.opacity, 0.0, 1.0) : 1.0;
  const std::string state = place::opacity_resource_name(opacity);
  for (std::size_t index : pages) {
    const pages::PageEntry& page = page_list[index];
    if (spec.replace_backdrop) {
      // Has to come before the new background is placed, while the page's content is still as the
      // classification expects it. Whether a fill was switched off does not matter here; just an
      // error stops the work.
      if (auto switched = neutralise_backdrop(copy, page); !switched)
        return std::unexpected(switched.error());
    }
    const pages::Size size = pages::display_geometry_scaled(page.dictionary, copy);
    const pages::Matrix view = pages::display_geometry(page.dictionary, copy);
    // A page that keeps resources of its own under the names marks ask for
    // gets the mark's resources under free names.
    auto names = place::standard_font_resource(copy, page, opacity, std::nullopt);
    if (!names) return std::unexpected(names.error());
    std::string unit = marks::begin_pagination_artifact(marks::kUnitBackground, "Background", view);
    // The name is looked up through `names`, since the page may already use the standard one for a
    // resource of its own.
    unit += fmt::format("/{} gs\n", (*names)[state]);
    if (spec.picture) {
      auto resource = add_picture_resource(copy, page, *spec.picture);
      if (!resource) return std::unexpected(resource.error());
      unit += picture_placement(size.width, size.height, spec.scale, 0, 0, 0, *spec.picture, *resource);
    } else {
      // The rectangle starts at the origin and has the displayed size, relying on `view` at the
      // start of the unit to map it onto the page.
      unit += fmt::format("{}\n0 0 {} {} re f\n",
                          fill_colour_operator(spec.colour[0], spec.colour[1], spec.colour[2]),
                          format_number(size.width), format_number(size.height));
    }
    // Ends the marked content and restores the graphics state, so the opacity and colour set in
    // this unit do not reach the page's own content.
    unit += "EMC\nQ\n";
    if (auto placed = place::place_on_top(copy, page, place::kBackground, cos::as_bytes(unit), true);
        !placed) {
      return std::unexpected(placed.error());
    }
  }
  // Reached when all pages have succeeded; this is the one place where the caller's document
  // changes.
  document = std::move(copy);
  return {};
}

}  // namespace vexa::edit::apply
