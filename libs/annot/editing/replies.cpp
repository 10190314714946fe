/*
 * Builds the conversation around a comment and the two-part markup for replaced text. A review
 * status becomes a line of text and goes through add_reply to store_reply, which adds the reply's
 * objects and then appends it to the page's annotation array. Deletion first asks
 * check_thread_unlocked, which only reads, and then removes the whole thread in the same
 * transaction. Replace-text creates two ordinary comments and links them by object id at the end.
 * The operations that write run in edit_support::transaction, so their inner steps can return on
 * an error without tidying up.
 */
#include "annot/editing/replies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "annot/editing/comment_edits.hpp"
#include "annot/editing/edit_support.hpp"
#include "annot/lookup.hpp"
#include "annot/numbers.hpp"
#include "annot/pages.hpp"
#include "annot/editing/property_edits.hpp"
#include "annot/readers.hpp"
#include "annot/editing/updates.hpp"

namespace vexa::annot {
namespace {

cos::Object text_object(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

// /F of a dictionary read as the flags of an annotation object are: an
// integer, or a real without fraction (a reference followed); 0 otherwise.
std::int64_t flags_of(const cos::Document& document, const cos::Dictionary& dict) {
  // A missing entry and a value that isn't integral both give 0, so such a comment counts as
  // unlocked.
  const cos::Object* value = dict.get("F");
  if (!value) return 0;
  const cos::ObjectPtr resolved = document.resolve(*value);
  return resolved ? resolved->as_integral().value_or(0) : 0;
}

bool is_locked(std::int64_t flags) { return (flags & kLockedFlag) != 0; }

// The empty Form XObject a reply shows: nothing is drawn for it.
cos::Object empty_appearance() {
  // The box has no size and the stream has no content, yet the form still gives the reply's /AP a
  // real object to refer to.
  cos::Dictionary form;
  form.set("Type", cos::Object::name("XObject"));
  form.set("Subtype", cos::Object::name("Form"));
  form.set("BBox", number_objects(Rect{0, 0, 0, 0}));
  return cos::Object::stream(cos::Stream::create(std::move(form), {}));
}

std::expected<std::uint64_t, Error> store_reply(cos::Document& document, std::uint64_t page,
                                                std::uint64_t index, std::string_view text,
                                                std::string_view author, const EditStamp& stamp,
                                                std::optional<ReviewStatus> state) {
  // Expects to run inside a transaction: the appearance and the reply are added as objects before
  // the page's array is written, and a failure at that last step returns without removing them.
  const auto parent = comment_ref(document, page, index);
  if (!parent) return std::unexpected(parent.error());
  const cos::Dictionary parent_dict = load_dict(document, parent->id);
  if (parent_dict.get_name("Subtype") == "Popup") {
    return std::unexpected(Error::invalid("pop-ups can't be replied to"));
  }

  // Starts with an empty rectangle, which stays if the parent's /Rect is missing or isn't an
  // array.
  cos::Dictionary reply = new_annotation_dict("Text", Rect{0, 0, 0, 0}, parent->page, text, author, stamp);
  // The parent's rectangle, as its own copy (a shared array object would
  // tie the two together).
  if (const cos::Object* rect = parent_dict.get("Rect")) {
    if (const cos::ObjectPtr resolved = document.resolve(*rect)) {
      if (resolved->as_array()) reply.set("Rect", clone_object(*resolved));
    }
  }
  reply.set("F", cos::Object::integer(kReplyFlags));
  // This reference ties the reply to its parent, so the parent has to be an object of its own with
  // an id.
  reply.set("IRT", cos::Object::reference(parent->id));
  reply.set("Name", cos::Object::name("Comment"));
  if (const cos::Object* colour = parent_dict.get("C")) reply.set("C", clone_object(*colour));
  // Only a review state gets these entries; a plain reply has none of them.
  if (state) {
    reply.set("State", text_object(review_status_name(*state)));
    reply.set("StateModel", text_object("Review"));
    reply.set("Subj", text_object("Status"));
  }
  // The appearance is added first because the reply's /AP needs its object id, and the reply in
  // turn before the page's array, which needs the reply's id.
  const cos::ObjectId appearance = document.add_object(empty_appearance());
  cos::Dictionary ap;
  ap.set("N", cos::Object::reference(appearance));
  reply.set("AP", cos::Object::dictionary(std::move(ap)));
  const cos::ObjectId id = document.add_dictionary(std::move(reply));

  std::vector<cos::Object> annots = page_annots(document, parent->page);
  // Taken before the append, so it is the index of the new entry: with 3 annotations on the page
  // the reply is stored at, and returned as, index 3.
  const std::uint64_t position = annots.size();
  annots.push_back(cos::Object::reference(id));
  if (auto written = set_page_annots(document, parent->page, std::move(annots)); !written) {
    return std::unexpected(written.error());
  }
  return position;
}

}  // namespace

std::expected<std::uint64_t, Error> add_reply(cos::Document& document, std::uint64_t page,
                                              std::uint64_t index, std::string_view text,
                                              std::string_view author, const EditStamp& stamp,
                                              std::optional<ReviewStatus> state) {
  // Refused before the transaction opens; store_reply can then look up the state's name without a
  // check.
  if (state && static_cast<std::size_t>(*state) >= VocabularySize<ReviewStatus>::value) {
    return std::unexpected(Error::invalid("invalid review state"));
  }
  return edit_support::transaction(
      document, [&] { return store_reply(document, page, index, text, author, stamp, state); });
}

std::expected<std::uint64_t, Error> set_review_status(cos::Document& document, std::uint64_t page,
                                                      std::uint64_t index, ReviewStatus status,
                                                      std::string_view author, const EditStamp& stamp) {
  // add_reply makes the same test, but the name is looked up for the text before that call, so an
  // invalid value has to be stopped here too.
  if (static_cast<std::size_t>(status) >= VocabularySize<ReviewStatus>::value) {
    return std::unexpected(Error::invalid("invalid review state"));
  }
  const std::string text =
      fmt::format("{} set by {}", review_status_name(status), author.empty() ? "unknown" : author);
  return add_reply(document, page, index, text, author, stamp, status);
}

std::expected<void, Error> check_thread_unlocked(const cos::Document& document, std::uint64_t page,
                                                 std::uint64_t index) {
  // Page and index are checked by hand because the entry itself is needed below: it may be a
  // dictionary written directly into the array, which has no object id.
  const auto pages = page_ids(document);
  if (!pages) return std::unexpected(pages.error());
  if (page >= pages->size()) return std::unexpected(Error::page_missing(page));
  const std::vector<cos::Object> annots = page_annots(document, (*pages)[page]);
  if (index >= annots.size()) return std::unexpected(Error::comment_missing(page, index));

  const cos::Object& entry = annots[index];
  // The root is the object the thread walk starts from: the comment itself when the entry is a
  // reference, otherwise its pop-up.
  std::optional<cos::ObjectId> root = entry.as_reference();
  if (root) {
    if (is_locked(flags(document, *root))) return std::unexpected(comment_locked());
  } else if (const cos::Dictionary* dict = entry.as_dictionary()) {
    // A comment written into /Annots itself is locked the same way; its
    // pop-up stands for it in the thread.
    if (is_locked(flags_of(document, *dict))) return std::unexpected(comment_locked());
    root = dict->get_reference("Popup");
  }
  // A direct dictionary without a pop-up reference, or an entry that is neither kind, gives no
  // object to start from, so there is no thread to check.
  if (!root) return {};

  // The thread walk is bounded and visits each member once, so chains of
  // replies that loop or run deep end.
  const Thread thread = comment_links(document, annots, *root);
  for (std::size_t i = 0; i < annots.size(); ++i) {
    // The comment itself was tested above with its own message, so it is skipped here. The
    // remaining members are looked for among this page's annotations only.
    if (i == index || !thread_members(annots[i], thread)) continue;
    const cos::ObjectPtr resolved = document.resolve(annots[i]);
    const cos::Dictionary* dict = resolved ? dictionary_of(*resolved) : nullptr;
    // Entries that don't resolve to a dictionary have no flags to test, and a locked pop-up
    // doesn't hold up the deletion of its comment.
    if (!dict || dict->get_name("Subtype") == "Popup") continue;
    if (is_locked(flags_of(document, *dict)))
      return std::unexpected(Error::invalid("a reply to it is locked"));
  }
  return {};
}

std::expected<void, Error> delete_comment(cos::Document& document, std::uint64_t page, std::uint64_t index) {
  return edit_support::transaction(document, [&]() -> std::expected<void, Error> {
    // Must come before the removal: once the thread is gone there are no flags left to read.
    if (auto unlocked = check_thread_unlocked(document, page, index); !unlocked) return unlocked;
    return remove_comment_thread(document, page, index);
  });
}

Rect replace_text_caret(const Quad& last) {
  // The extremes are taken over all four points, so the order of the corners doesn't matter. The
  // left edge isn't needed.
  double min_y = last[0].y;
  double max_y = last[0].y;
  double max_x = last[0].x;
  for (const Point& p : last) {
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
    max_x = std::max(max_x, p.x);
  }
  // A quadrilateral 20 high gives h = 12. With its right end at x = 200 and its base at y = 100
  // the result is 194, 92.8, 206, 104.8: centred on the right end, with 0.6 of its height below
  // the base. Without the clamp, tiny or huge text would give a caret to match.
  const double h = std::clamp((max_y - min_y) * 0.6, 4.0, 24.0);
  return {max_x - 0.5 * h, min_y - 0.6 * h, max_x + 0.5 * h, min_y + 0.4 * h};
}

std::expected<std::uint64_t, Error> add_replace_text(cos::Document& document, const ReplaceText& request,
                                                     const EditStamp& stamp) {
  // Also guards the quads.back() below, which has no meaning for an empty list.
  if (request.quads.empty()) return std::unexpected(Error::invalid("select the text to replace first"));
  return edit_support::transaction(document, [&]() -> std::expected<std::uint64_t, Error> {
    NewComment strike;
    strike.colour = request.colour;
    strike.opacity = request.opacity;
    strike.author = request.author;
    strike.page = request.page;
    strike.kind = comment::TextMarkup{2, request.quads};
    const auto strike_index = create_comment(document, strike, stamp);
    if (!strike_index) return strike_index;
    // create_comment gives a position in the page's array, but the later steps work on objects, so
    // the id is looked up from it.
    const auto strike_id = comment_id(document, request.page, *strike_index);
    if (!strike_id) return std::unexpected(strike_id.error());

    // The intent isn't part of NewComment, so the stored object is loaded, given its /IT and
    // stored again.
    auto strike_out = edit_support::load_object_dict(document, *strike_id);
    if (!strike_out) return std::unexpected(strike_out.error());
    edit_support::dict_of(*strike_out).set("IT", cos::Object::name("StrikeOutTextEdit"));
    if (auto stored = edit_support::store_object(document, *strike_id, std::move(*strike_out)); !stored) {
      return std::unexpected(stored.error());
    }

    NewComment caret;
    caret.colour = request.colour;
    caret.opacity = request.opacity;
    caret.author = request.author;
    // The replacement text goes to the caret alone; the strike-out is created without contents.
    caret.contents = request.text;
    caret.page = request.page;
    // The caret is placed by the last quadrilateral in the list, so for a selection over several
    // lines the order of the quads decides where it lands.
    caret.kind = comment::InsertedText{replace_text_caret(request.quads.back())};
    const auto caret_index = create_comment(document, caret, stamp);
    if (!caret_index) return caret_index;
    const auto caret_id = comment_id(document, request.page, *caret_index);
    if (!caret_id) return std::unexpected(caret_id.error());
    // Comes last because it needs the ids of both comments. If it fails, the error leaves the
    // transaction and neither comment is kept.
    if (auto grouped = update_replace_text(document, *caret_id, *strike_id, stamp); !grouped) {
      return std::unexpected(grouped.error());
    }
    return *strike_index;
  });
}

}  // namespace vexa::annot
