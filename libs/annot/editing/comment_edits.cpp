/*
 * Changes existing comments of a PDF page by rewriting their dictionaries, their page's /Annots
 * list or the appearance stream they refer to. An edit in place turns (page, index) into an object
 * id, clones that object, changes the clone and stores it under the same id; where the look
 * depends on the change, a redraw follows the store. Marking and thread removal instead rewrite
 * lists of annotation references. The writes run inside a transaction, so returning an error from
 * the lambda is what undoes them. The helpers at the top validate moved geometry and find pop-ups
 * that are listed away from their comment.
 */
#include "annot/editing/comment_edits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/arrays.hpp"
#include "annot/editing/edit_support.hpp"
#include "annot/kinds.hpp"
#include "annot/lookup.hpp"
#include "annot/numbers.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "annot/editing/threads.hpp"
#include "annot/editing/updates.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot {
namespace {

using edit_support::load_object_dict;
using edit_support::store_object;
using edit_support::transaction;

// Author, subject and state texts go through this so that the string object holds PDF text string
// bytes and not the raw UTF-8 of the argument.
cos::Object text_object(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

bool is_locked(const cos::Document& document, cos::ObjectId id) {
  // The bit is read from the document itself, so the test has to come before the edit stores
  // anything.
  return (flags(document, id) & kLockedFlag) != 0;
}

// The subtype's bytes for a message; comments without one are "these".
std::string subtype_text(const cos::Dictionary& dict) {
  // The subtype may hold bytes that are not valid UTF-8, and the result goes into an error
  // message, hence the lossy conversion.
  const std::optional<std::string_view> subtype = dict.get_name("Subtype");
  return subtype ? cos::utf8_lossy(*subtype) : std::string("these");
}

// The transformation that turns a picture stamp's appearance for a page shown
// turned by `rotation` degrees; none for a rotation that is not a quarter
// turn (0 included).
std::optional<std::array<double, 6>> picture_matrix(int rotation) {
  if (rotation % 90 != 0) return std::nullopt;
  // Adding 360 after the first remainder brings negative angles into range: -90 becomes 270 and
  // 450 becomes 90. In PDF matrix order the 90 case maps (x, y) to (-y, x), so (10, 0) lands on
  // (0, 10), a counterclockwise quarter turn.
  switch (((rotation % 360) + 360) % 360) {
    case 90:
      return std::array<double, 6>{0, 1, -1, 0, 0, 0};
    case 180:
      return std::array<double, 6>{-1, 0, 0, -1, 0, 0};
    case 270:
      return std::array<double, 6>{0, -1, 1, 0, 0, 0};
    default:
      return std::nullopt;
  }
}

// Whether every number in the (nested) arrays of a moved value stays
// finite and below the coordinate limit.
bool within_limits(const cos::Object& value) {
  // Arrays are walked to any depth and one bad number fails the whole value. Elements that are
  // neither arrays nor numbers pass, because they hold no coordinate to judge.
  if (const cos::Array* array = value.as_array()) {
    return std::ranges::all_of(*array, [](const cos::Object& element) { return within_limits(element); });
  }
  // The limit is exclusive: a coordinate equal to kMaxCoordinate or to its negative is refused.
  const std::optional<double> number = value.is_number() ? value.as_number() : std::nullopt;
  return !number || (std::isfinite(*number) && std::abs(*number) < kMaxCoordinate);
}

// The new-comment request whose checks the moved points of a comment must
// pass.
std::expected<std::pair<CommentData, std::string_view>, Error> points_request(const cos::Dictionary& dict,
                                                                              std::span<const Point> points) {
  // The request carries two things: the geometry that validate_geometry judges, and the key under
  // which update_points later writes the points, "L" for a line and "Vertices" for the other two
  // kinds.
  const std::optional<std::string_view> subtype = dict.get_name("Subtype");
  // Missing or short ending lists count as None, so the geometry check still gets two endings.
  // With only one stored ending, the start takes it and the end is None.
  const std::vector<LineEnding> endings = line_endings(dict).value_or(std::vector<LineEnding>{});
  const LineEnding start = endings.size() > 0 ? endings[0] : LineEnding::None;
  const LineEnding end = endings.size() > 1 ? endings[1] : LineEnding::None;
  if (subtype == "Line") {
    if (points.size() != 2) return std::unexpected(Error::invalid("a line has two ends"));
    return std::pair<CommentData, std::string_view>{comment::Line{start, end, points[0], points[1]}, "L"};
  }
  if (subtype == "Polygon") {
    // Only a /BE dictionary whose /S is "C" makes the polygon a cloud; a missing or differently
    // typed /BE leaves it plain.
    bool cloud = false;
    if (const cos::Object* be = dict.get("BE"); be && be->as_dictionary()) {
      cloud = be->as_dictionary()->get_name("S") == "C";
    }
    return std::pair<CommentData, std::string_view>{
        comment::Polygon{cloud, std::vector<Point>(points.begin(), points.end())}, "Vertices"};
  }
  if (subtype == "PolyLine") {
    return std::pair<CommentData, std::string_view>{
        comment::ConnectedLines{start, end, std::vector<Point>(points.begin(), points.end())}, "Vertices"};
  }
  // A comment without a subtype matches none of the comparisons above and ends here too, with the
  // message "these comments have no points to move".
  return std::unexpected(
      Error::invalid(fmt::format("{} comments have no points to move", subtype_text(dict))));
}

using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// The pop-ups of a thread, each with whether its own page lists it: a
// member's /Popup may be listed on another page, and must not stay there
// without its comment. Only a pop-up annotation counts, and only one that
// belongs to the thread (its /Parent, when it has one, is a member), so a
// /Popup that points at another comment's pop-up takes nothing away.
std::vector<std::pair<cos::ObjectId, bool>> thread_popups(const cos::Document& document,
                                                          std::span<const cos::Object> annots,
                                                          const Thread& thread) {
  // Only references can be matched against thread members, so direct dictionaries in /Annots are
  // passed over.
  IdSet listed;
  for (const cos::Object& entry : annots) {
    if (const auto id = entry.as_reference()) listed.insert(*id);
  }
  std::vector<std::pair<cos::ObjectId, bool>> popups;
  for (const cos::ObjectId& member : thread) {
    // The object is looked up again because a thread also holds comments and replies, and an id
    // may lead to nothing or to something without a dictionary. Such members are skipped and do
    // not fail the removal.
    const cos::ObjectPtr object = document.get_object(member.number, member.generation);
    const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
    if (!dict || dict->get_name("Subtype") != "Popup") continue;
    // A pop-up without /Parent is accepted. One whose /Parent is not a reference, or refers to an
    // object outside the thread, is left alone.
    if (const cos::Object* parent = dict->get("Parent")) {
      const std::optional<cos::ObjectId> owner = parent->as_reference();
      if (!owner || !thread.contains(*owner)) continue;
    }
    popups.emplace_back(member, listed.contains(member));
  }
  return popups;
}

// Takes the references to `gone` out of a page's /Annots; whether any went.
std::expected<bool, Error> unlist(cos::Document& document, cos::ObjectId page, const IdSet& gone) {
  // Works on a copy of the list and compares sizes, so a page that lists none of the ids is not
  // written at all. Duplicate references to one id all go in the same pass.
  std::vector<cos::Object> entries = page_annots(document, page);
  const std::size_t before = entries.size();
  std::erase_if(entries, [&](const cos::Object& entry) {
    const std::optional<cos::ObjectId> id = entry.as_reference();
    return id && gone.contains(*id);
  });
  if (entries.size() == before) return false;
  if (auto written = set_page_annots(document, page, std::move(entries)); !written)
    return std::unexpected(written.error());
  return true;
}

// Unlists the thread's pop-ups from the other pages: from the page a
// pop-up's /P names when that page lists it, else, for a pop-up that its
// own page does not list either, from every page that does. The whole page
// list is read only for such a pop-up, so a deletion costs one page as long
// as pop-ups are listed beside their comments or where their /P says.
std::expected<void, Error> unlist_popups(cos::Document& document, std::span<const cos::ObjectId> pages,
                                         cos::ObjectId own_page,
                                         std::span<const std::pair<cos::ObjectId, bool>> popups) {
  // Collects the pop-ups still to be looked for after the cheap attempt, so that the pages are
  // walked at most once for all of them together.
  IdSet unplaced;
  for (const auto& [popup, listed_here] : popups) {
    const cos::ObjectPtr object = document.get_object(popup.number, popup.generation);
    const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
    const std::optional<cos::ObjectId> named = dict ? dict->get_reference("P") : std::nullopt;
    // The own page is excluded because remove_comment_thread has already rewritten its list. A /P
    // that names something outside the page list is ignored, so set_page_annots is never called on
    // an object that is not a page.
    if (named && *named != own_page && std::ranges::find(pages, *named) != pages.end()) {
      auto removed = unlist(document, *named, IdSet{popup});
      if (!removed) return std::unexpected(removed.error());
      // A hit on the named page settles this pop-up. If /P was wrong and the pop-up was not on its
      // own page either, it falls through to the full search; if it was on its own page, nothing
      // more is done.
      if (*removed) continue;
    }
    if (!listed_here) unplaced.insert(popup);
  }
  if (unplaced.empty()) return {};
  // The search does not stop at the first hit, because a pop-up may be listed on several pages.
  for (const cos::ObjectId& page : pages) {
    if (page == own_page) continue;
    if (auto removed = unlist(document, page, unplaced); !removed) return std::unexpected(removed.error());
  }
  return {};
}

}  // namespace

Error comment_locked() { return Error::invalid("the comment is locked"); }

std::expected<void, Error> set_note_icon(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                         const std::optional<std::string>& author,
                                         const std::optional<std::string>& subject, std::uint8_t icon,
                                         const EditStamp& stamp) {
  // All checks return before the first store. The transaction matters for the redraw at the end:
  // if that fails, the new author, subject and icon are taken back as well.
  return transaction(document, [&]() -> std::expected<void, Error> {
    const auto id = comment_id(document, page, index);
    if (!id) return std::unexpected(id.error());
    if (is_locked(document, *id)) return std::unexpected(comment_locked());
    // kKeepIcon (255) skips both icon checks, which is how author and subject can be changed on
    // comments that are not sticky notes.
    const bool icon_given = icon != kKeepIcon;
    if (icon_given && load_dict(document, *id).get_name("Subtype") != "Text") {
      return std::unexpected(Error::invalid("only sticky notes have an icon"));
    }
    // This check has to stay ahead of the cast to NoteIcon further down, which would otherwise
    // turn any number into an icon.
    if (icon_given && !vocabulary_at<NoteIcon>(icon)) {
      return std::unexpected(Error::invalid(fmt::format("there is no note icon {}", icon)));
    }
    // The loaded object is a clone, so nothing set on it reaches the document until store_object
    // runs.
    auto object = load_object_dict(document, *id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = edit_support::dict_of(*object);
    if (author) dict.set("T", text_object(*author));
    if (subject) dict.set("Subj", text_object(*subject));
    bool icon_changed = false;
    if (icon_given) {
      const std::string_view name = note_icon_name(static_cast<NoteIcon>(icon));
      // The old name must be compared before it is overwritten. A note with no /Name differs from
      // every icon name, so giving it one counts as a change and causes a redraw.
      icon_changed = dict.get_name("Name") != name;
      dict.set("Name", cos::Object::name(name));
    }
    set_modified(dict, stamp);
    // The store comes before the redraw because redraw_comment receives only the document and the
    // id, and so can only work from what is stored.
    if (auto stored = store_object(document, *id, std::move(*object)); !stored) return stored;
    if (!icon_changed) return {};
    return redraw_comment(document, id->number, id->generation);
  });
}

std::expected<void, Error> set_locked(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                      bool locked) {
  return transaction(document, [&]() -> std::expected<void, Error> {
    // There is no locked check here, since it would make it impossible to unlock a comment.
    const auto id = comment_id(document, page, index);
    if (!id) return std::unexpected(id.error());
    // The bit is cleared first and then set on request, so repeating a call changes nothing and
    // the other flags survive: 132 gives 4 when unlocking and stays 132 when locking.
    std::uint32_t value = flags(document, *id) & ~kLockedFlag;
    if (locked) value |= kLockedFlag;
    auto object = load_object_dict(document, *id);
    if (!object) return std::unexpected(object.error());
    edit_support::dict_of(*object).set("F", cos::Object::integer(value));
    return store_object(document, *id, std::move(*object));
  });
}

std::expected<std::uint64_t, Error> set_marked(cos::Document& document, std::uint64_t page,
                                               std::uint64_t index, bool marked, const std::string& author,
                                               const EditStamp& stamp) {
  return transaction(document, [&]() -> std::expected<std::uint64_t, Error> {
    const auto found = comment_ref(document, page, index);
    if (!found) return std::unexpected(found.error());
    // A copy, used only for reading the subtype and the /Rect; the comment's own object is never
    // stored back.
    const cos::Dictionary marked_dict = load_dict(document, found->id);
    if (marked_dict.get_name("Subtype") == "Popup") {
      return std::unexpected(Error::invalid("pop-ups can't be marked"));
    }
    const std::string_view state = marked ? "Marked" : "Unmarked";
    const std::string text = fmt::format("{} set by {}", state, author.empty() ? "unknown" : author);
    cos::Dictionary reply = new_annotation_dict("Text", Rect{0, 0, 0, 0}, found->page, text, author, stamp);
    // The reply takes over the comment's rectangle. /Rect may be an indirect reference, so it is
    // resolved and the array cloned into the reply; when it is missing or not an array, the zero
    // rectangle stays.
    cos::Object rect = number_objects(Rect{0, 0, 0, 0});
    if (const cos::Object* stored = marked_dict.get("Rect")) {
      if (const cos::ObjectPtr value = document.resolve(*stored); value && value->as_array()) {
        rect = clone_object(*value);
      }
    }
    reply.set("Rect", std::move(rect));
    // 30 is 2 + 4 + 8 + 16: it includes PDF's Hidden bit (2) and leaves the Locked bit (128)
    // clear.
    reply.set("F", cos::Object::integer(30));
    // /IRT is what makes this annotation a reply to the comment; /State and /StateModel below make
    // it a state reply.
    reply.set("IRT", cos::Object::reference(found->id));
    reply.set("State", text_object(state));
    reply.set("StateModel", text_object("Marked"));
    // The reply must be in the object table first, because /Annots refers to it by the id this
    // call returns. If writing the list fails, the transaction removes the added object again.
    const cos::ObjectId reply_id = document.add_object(cos::Object::dictionary(std::move(reply)));
    std::vector<cos::Object> annots = page_annots(document, found->page);
    // Taken before the append, so it is the new entry's position: with three entries already
    // listed, the reply becomes index 3. Appending also keeps the existing indexes valid.
    const std::uint64_t reply_index = annots.size();
    annots.push_back(cos::Object::reference(reply_id));
    if (auto written = set_page_annots(document, found->page, std::move(annots)); !written) {
      return std::unexpected(written.error());
    }
    return reply_index;
  });
}

std::expected<void, Error> move_points(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                       std::span<const Point> points, const EditStamp& stamp) {
  return transaction(document, [&]() -> std::expected<void, Error> {
    const auto id = comment_id(document, page, index);
    if (!id) return std::unexpected(id.error());
    if (is_locked(document, *id)) return std::unexpected(comment_locked());
    // This copy of the dictionary as it was serves the checks below and is handed to
    // redraw_or_restore at the end, so it has to be taken before the points are updated.
    const cos::Dictionary previous = load_dict(document, *id);
    if (previous.contains("Measure")) {
      return std::unexpected(Error::invalid("a measurement's points are where it measured"));
    }
    // The count is checked before points_request, which copies the points of a polygon or polyline
    // into a vector.
    if (points.size() > kMaxMovedPoints) {
      return std::unexpected(Error::invalid(fmt::format("at most {} points", kMaxMovedPoints)));
    }
    const double width = border_width(previous);
    const auto request = points_request(previous, points);
    if (!request) return std::unexpected(request.error());
    // One call both validates the points and yields the /Rect to store. The border width goes in
    // too, and is read from the comment as it stands.
    const auto rect = validate_geometry(request->first, width);
    if (!rect) return std::unexpected(rect.error());
    if (auto updated = update_points(document, *id, request->second, points, *rect, stamp); !updated) {
      return updated;
    }
    return redraw_or_restore(document, id->number, id->generation, previous);
  });
}

std::expected<void, Error> move_comment(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                        const EditStamp& stamp, double dx, double dy) {
  // Tested outside the transaction, so a bad offset is refused without copying the document or
  // looking up the comment. The finite test is needed on its own, because a NaN compares false
  // with the limit.
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) >= kMaxOffset || std::abs(dy) >= kMaxOffset) {
    return std::unexpected(Error::invalid("invalid offset"));
  }
  return transaction(document, [&]() -> std::expected<void, Error> {
    const auto id = comment_id(document, page, index);
    if (!id) return std::unexpected(id.error());
    if (is_locked(document, *id)) return std::unexpected(comment_locked());
    auto object = load_object_dict(document, *id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = edit_support::dict_of(*object);
    // Read here because the object is moved into the store further down, after which dict no
    // longer refers to a usable dictionary.
    const std::optional<cos::ObjectId> popup = dict.get_reference("Popup");
    // The flag tells offset_coordinates whether to shift all number pairs or just the first four
    // numbers. With an offset of (5, -3), a /Rect of [10 20 110 70] becomes [15 17 115 67].
    for (const auto& [key, all_pairs] : {std::pair<std::string_view, bool>{"Rect", false},
                                         {"L", false},
                                         {"QuadPoints", true},
                                         {"CL", true},
                                         {"Vertices", true}}) {
      if (const cos::Object* value = dict.get(key)) {
        // A value that cannot be shifted gives no result and stays as it is; only a shifted value
        // that leaves the coordinate range fails the move.
        if (std::optional<cos::Object> moved = offset_coordinates(dx, dy, *value, all_pairs)) {
          if (!within_limits(*moved)) return std::unexpected(Error::invalid("invalid offset"));
          dict.set(std::string(key), std::move(*moved));
        }
      }
    }
    // /InkList is an array of strokes, one level deeper than the keys above, so the strokes are
    // shifted one by one. An entry that cannot be shifted is cloned unchanged, which keeps the
    // number and order of strokes.
    if (const cos::Object* ink = dict.get("InkList"); ink && ink->as_array()) {
      cos::Array strokes;
      strokes.reserve(ink->as_array()->size());
      for (const cos::Object& stroke : *ink->as_array()) {
        std::optional<cos::Object> moved = offset_coordinates(dx, dy, stroke, true);
        if (moved && !within_limits(*moved)) return std::unexpected(Error::invalid("invalid offset"));
        strokes.push_back(moved ? std::move(*moved) : clone_object(stroke));
      }
      dict.set("InkList", cos::Object::array(std::move(strokes)));
    }
    set_modified(dict, stamp);
    if (auto stored = store_object(document, *id, std::move(*object)); !stored) return stored;
    // A pop-up that names the comment itself has moved with it already.
    if (!popup || *popup == *id) return {};
    const cos::ObjectPtr target = document.get_object(popup->number, popup->generation);
    // A /Popup that leads to no dictionary or stream does not fail the edit, and the comment's own
    // move stands. If update_position fails on a real target, the comment's move is undone with
    // it.
    if (!target || (!target->as_dictionary() && !target->as_stream())) return {};
    return update_position(document, *popup, dx, dy, stamp);
  });
}

std::expected<void, Error> rotate_picture_stamp(cos::Document& document, std::uint64_t page,
                                                std::uint64_t index, int page_rotation) {
  // Worked out before anything else, so that an unturned page returns success even for an index
  // that does not exist.
  const std::optional<std::array<double, 6>> matrix = picture_matrix(page_rotation);
  if (!matrix) return {};
  return transaction(document, [&]() -> std::expected<void, Error> {
    const auto id = comment_id(document, page, index);
    if (!id) return std::unexpected(id.error());
    const cos::Dictionary dict = load_dict(document, *id);
    if (dict.get_name("Subtype") != "Stamp" || !dict.contains("SVPicture")) {
      return std::unexpected(Error::invalid("only a picture stamp can be oriented"));
    }
    const std::optional<cos::Dictionary> ap =
        dict.get("AP") ? document.resolve_dictionary(*dict.get("AP")) : std::nullopt;
    // /N has to be a reference to a single stream. A missing /AP, or an /N that holds a dictionary
    // directly, ends in the error below.
    const std::optional<cos::ObjectId> normal = ap ? ap->get_reference("N") : std::nullopt;
    if (!normal) return std::unexpected(Error::invalid("the stamp has no normal appearance"));
    const cos::ObjectPtr stream = document.get_object(normal->number, normal->generation);
    if (!stream || !stream->as_stream()) {
      return std::unexpected(Error::invalid("the stamp's normal appearance is not a stream"));
    }
    cos::Stream turned = *stream->as_stream();
    // The matrix replaces any earlier one and is not multiplied with it, so a second call with the
    // same rotation leaves the same result.
    turned.dict.set("Matrix", number_objects(*matrix));
    // The stream is stored under its own id; the stamp's dictionary keeps its reference and needs
    // no change.
    return store_object(document, *normal, cos::Object::stream(std::move(turned)));
  });
}

std::expected<void, Error> remove_comment_thread(cos::Document& document, std::uint64_t page,
                                                 std::uint64_t index) {
  // Everything down to the transaction only reads. The full page list is needed for the index
  // check and again in unlist_popups.
  const auto pages = page_ids(document);
  if (!pages) return std::unexpected(pages.error());
  if (page >= pages->size()) return std::unexpected(Error::page_missing(page));
  const cos::ObjectId page_id = (*pages)[page];
  const std::vector<cos::Object> annots = page_annots(document, page_id);
  if (index >= annots.size()) return std::unexpected(Error::comment_missing(page, index));

  // A direct dictionary has no id of its own; its thread is that of its
  // pop-up, if it has one.
  const cos::Object& entry = annots[index];
  std::optional<cos::ObjectId> root = entry.as_reference();
  if (!root) {
    if (const cos::Dictionary* dict = entry.as_dictionary()) root = dict->get_reference("Popup");
  }
  // The links are gathered from the list as it was before removal. A direct dictionary without a
  // pop-up gets an empty thread, and then only its own entry goes.
  const Thread thread = root ? comment_links(document, annots, *root) : Thread{};

  std::vector<cos::Object> kept;
  kept.reserve(annots.size());
  for (std::size_t i = 0; i < annots.size(); ++i) {
    // The index test is needed beside the thread test: a direct dictionary has no id that could be
    // a member of the thread.
    if (i == index || thread_members(annots[i], thread)) continue;
    kept.push_back(annots[i]);
  }
  // Must use the original annots and not kept, since it records whether a pop-up was listed on
  // this page.
  const std::vector<std::pair<cos::ObjectId, bool>> popups = thread_popups(document, annots, thread);
  return transaction(document, [&]() -> std::expected<void, Error> {
    // The own page is written first and the other pages after it. Should one of those fail, the
    // transaction restores this page's list too.
    if (auto written = set_page_annots(document, page_id, std::move(kept)); !written) return written;
    if (popups.empty()) return {};
    return unlist_popups(document, *pages, page_id, popups);
  });
}

}  // namespace vexa::annot
