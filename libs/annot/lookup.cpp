/*
 * Turns a page and comment index into an annotation, and answers questions about it by reading its
 * dictionary. Lookups go through the list of page ids, then the page's /Annots, and check both
 * indexes before use. The readers work on a const document and leave direct dictionaries where
 * they are, while comment_ref and comment_appearances may write. These two take a full copy of the
 * document before their first change and put it back if a later step fails. Indexes refer to
 * /Annots as it stands, so they must be looked up again after entries are removed.
 */
#include "annot/lookup.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "annot/pages.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot {
namespace {

bool resolves_to_name(const cos::Document& document, const cos::Dictionary& dict, std::string_view key,
                      std::string_view name) {
  const cos::ObjectPtr value = resolved(document, dict, key);
  return value && value->is_name(name);
}

bool resolves_to_true(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::ObjectPtr value = resolved(document, dict, key);
  return value && value->as_bool() == true;
}

// The text of a string or name, with nothing trimmed: a signature drawing is
// recognised by its subject exactly as written.
std::optional<std::string> exact_text(const cos::Document& document, const cos::Dictionary& dict,
                                      std::string_view key) {
  // Names are accepted besides strings, so a /Subj written as the name /Signature is compared just
  // like the string.
  const cos::ObjectPtr value = resolved(document, dict, key);
  if (!value) return std::nullopt;
  if (const cos::StringValue* string = value->as_string()) return cos::decode_text_string(string->bytes);
  if (const std::optional<std::string_view> name = value->as_name()) return cos::utf8_lossy(*name);
  return std::nullopt;
}

// /F as an integer, or a real without fraction; 0 for anything else.
std::int64_t flags_of(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::ObjectPtr value = resolved(document, dict, "F");
  return value ? value->as_integral().value_or(0) : 0;
}

// Has no document to resolve through, so it judges the values as they stand in the dictionary.
// is_fill_sign differs here, as it follows a reference in /Subtype and /SVPictureImage.
bool is_picture_stamp(const cos::Dictionary& dict) {
  const std::optional<std::string_view> name = dict.get_name("Name");
  const cos::Object* picture = dict.get("SVPictureImage");
  return dict.get_name("Subtype") == "Stamp" && (name == "SVCustomInitials" || name == "SVCustomSignature") &&
         picture && picture->as_bool() == true;
}

// The page's /Annots entry at `comment`, for the readers that change nothing.
std::expected<cos::Object, Error> entry_at(const cos::Document& document, std::uint64_t page,
                                           std::uint64_t comment) {
  const auto pages = page_ids(document);
  if (!pages) return std::unexpected(pages.error());
  if (page >= pages->size()) return std::unexpected(Error::page_missing(page));
  std::vector<cos::Object> annots = page_annots(document, (*pages)[page]);
  if (comment >= annots.size()) return std::unexpected(Error::comment_missing(page, comment));
  // Moves out of the local list, so the caller gets the entry itself, which may still be a
  // reference to be resolved.
  return std::move(annots[comment]);
}

}  // namespace

// An entry that is already a reference is only checked, and the document isn't touched. Only a
// direct dictionary leads to a write, after which the same index yields the reference made here.
std::expected<CommentRef, Error> comment_ref(cos::Document& document, std::uint64_t page,
                                             std::uint64_t comment) {
  const auto pages = page_ids(document);
  if (!pages) return std::unexpected(pages.error());
  if (page >= pages->size()) return std::unexpected(Error::page_missing(page));
  const cos::ObjectId page_id = (*pages)[page];
  std::vector<cos::Object> annots = page_annots(document, page_id);
  if (comment >= annots.size()) return std::unexpected(Error::comment_missing(page, comment));

  // A reference into `annots`, so that assigning to it below changes the list that is written
  // back.
  cos::Object& entry = annots[comment];
  if (const std::optional<cos::ObjectId> id = entry.as_reference()) {
    const cos::ObjectPtr target = document.get_object(id->number, id->generation);
    if (!target || !dictionary_of(*target)) return std::unexpected(Error::comment_missing(page, comment));
    return CommentRef{*id, page_id};
  }
  if (!entry.as_dictionary()) return std::unexpected(Error::comment_missing(page, comment));

  // A direct dictionary becomes an object of its own. The document is kept
  // as it was should the page refuse its new /Annots.
  cos::Document before = document;
  const cos::ObjectId id = document.add_object(std::move(entry));
  // Refills the slot just moved from. The entry keeps its place, so the indexes of all comments on
  // the page stay valid.
  entry = cos::Object::reference(id);
  if (auto written = set_page_annots(document, page_id, std::move(annots)); !written) {
    // Going back to the copy also drops the object added above, which no page would refer to.
    document = std::move(before);
    return std::unexpected(std::move(written.error()));
  }
  return CommentRef{id, page_id};
}

// May change the document just as comment_ref does, so it needs a mutable one even when the caller
// only wants the id.
std::expected<cos::ObjectId, Error> comment_id(cos::Document& document, std::uint64_t page,
                                               std::uint64_t comment) {
  auto found = comment_ref(document, page, comment);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->id;
}

bool is_fill_sign(const cos::Document& document, const cos::Dictionary& annotation) {
  // The explicit mark is tested first and is enough by itself, whatever the subtype.
  if (resolves_to_true(document, annotation, "SVFillSign")) return true;
  const cos::ObjectPtr subtype = resolved(document, annotation, "Subtype");
  if (!subtype) return false;
  if (subtype->is_name("FreeText")) return resolves_to_name(document, annotation, "IT", "FreeTextTypeWriter");
  if (subtype->is_name("Stamp")) {
    const std::optional<std::string_view> name = annotation.get_name("Name");
    if (!name) return false;
    if (*name == "SVCheck" || *name == "SVCross" || *name == "SVDot" || *name == "SVLine" ||
        *name == "SVTypedSignature") {
      return true;
    }
    // These two names alone don't decide: without a true /SVPictureImage the stamp counts as an
    // ordinary comment.
    return (*name == "SVCustomInitials" || *name == "SVCustomSignature") &&
           resolves_to_true(document, annotation, "SVPictureImage");
  }
  // Compared without trimming or case folding, so "signature" or "Signature " doesn't match.
  if (subtype->is_name("Ink")) return exact_text(document, annotation, "Subj") == "Signature";
  return false;
}

bool has_fill_sign(const cos::Document& document) {
  constexpr std::int64_t kHidden = 2;
  constexpr std::int64_t kNoView = 32;
  const auto pages = page_ids(document);
  if (!pages) return false;
  for (const cos::ObjectId& page : *pages) {
    for (const cos::Object& entry : page_annots(document, page)) {
      const cos::ObjectPtr object = document.resolve(entry);
      const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
      // Either bit is enough to skip the entry. With /F 6, 6 & 34 is 2 and it is skipped; with /F
      // 4 the result is 0 and it is examined. Entries that don't resolve to a dictionary are
      // passed over, not reported.
      if (!dict || (flags_of(document, *dict) & (kHidden | kNoView)) != 0) continue;
      if (is_fill_sign(document, *dict)) return true;
    }
  }
  return false;
}

std::expected<std::optional<cos::ObjectId>, Error> picture_stamp_image(const cos::Document& document,
                                                                       std::uint64_t page,
                                                                       std::uint64_t comment) {
  auto entry = entry_at(document, page, comment);
  if (!entry) return std::unexpected(std::move(entry.error()));
  const cos::ObjectPtr object = document.resolve(*entry);
  const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
  // An empty optional is a success: the entry exists but isn't a picture stamp. Errors are kept
  // for a page or comment that can't be found.
  if (!dict || !is_picture_stamp(*dict)) return std::optional<cos::ObjectId>();
  return dict->get_reference("SVPicture");
}

std::expected<int, Error> picture_stamp_rotation(const cos::Document& document, std::uint64_t page,
                                                 std::uint64_t comment) {
  auto entry = entry_at(document, page, comment);
  if (!entry) return std::unexpected(std::move(entry.error()));
  const cos::ObjectPtr object = document.resolve(*entry);
  const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
  // The entry isn't tested for being a picture stamp, so any dictionary with this key is read. One
  // that has no such key gives 0.
  const cos::Object* value = dict ? dict->get("SVPictureRotate") : nullptr;
  const std::int64_t degrees = value ? value->as_integral().value_or(0) : 0;
  // The remainder of a negative number is negative in C++, hence the added 360: -90 becomes 270.
  // The next line rounds down, not to the nearest, so 100 gives 90 and 359 gives 270.
  const std::int64_t reduced = ((degrees % 360) + 360) % 360;
  return static_cast<int>(reduced - reduced % 90);
}

std::expected<bool, Error> comment_appearances(cos::Document& document, std::uint64_t page,
                                               std::span<const std::uint64_t> comments) {
  const auto pages = page_ids(document);
  if (!pages) return std::unexpected(pages.error());
  if (page >= pages->size()) return std::unexpected(Error::page_missing(page));
  const cos::ObjectId page_id = (*pages)[page];
  const std::vector<cos::Object> annots = page_annots(document, page_id);
  // Checks all indexes before anything is written, so one bad index refuses the whole request.
  for (const std::uint64_t comment : comments) {
    if (comment >= annots.size()) return std::unexpected(Error::comment_missing(page, comment));
  }

  std::vector<cos::Object> kept;
  // Walks the page's entries rather than the request, which gives page order and drops repeats:
  // {5, 2, 2} keeps entry 2, then entry 5.
  for (std::uint64_t index = 0; index < annots.size(); ++index) {
    if (std::find(comments.begin(), comments.end(), index) == comments.end()) continue;
    const cos::ObjectPtr object = document.resolve(annots[index]);
    const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
    const cos::ObjectPtr ap = dict ? resolved(document, *dict, "AP") : nullptr;
    const cos::Dictionary* appearances = ap ? dictionary_of(*ap) : nullptr;
    // Keeps the entry as it was listed, reference or direct dictionary, not the resolved object.
    if (appearances && appearances->contains("N")) kept.push_back(annots[index]);
  }
  if (kept.empty()) return false;

  cos::Document before = document;
  // Empties `before`, so it can serve only once; each use returns from the function at once.
  auto restore = [&](Error error) -> std::expected<bool, Error> {
    document = std::move(before);
    return std::unexpected(std::move(error));
  };
  if (auto written = set_page_annots(document, page_id, std::move(kept)); !written) {
    return restore(std::move(written.error()));
  }
  // Read after set_page_annots, so that whatever it wrote to the page object is part of this copy.
  // A copy taken earlier would undo that when stored below.
  cos::Object updated = *document.get_object(page_id.number, page_id.generation);
  // A page object may be a stream as well as a plain dictionary; then its dictionary is edited in
  // place and the data stays.
  cos::Dictionary* dict = updated.as_stream() ? &updated.as_stream()->dict : updated.as_dictionary();
  if (!dict) return restore(Error::cos(cos::Error::not_dictionary(page_id)));
  dict->remove("Contents");
  if (auto stored = document.replace_object(page_id.number, page_id.generation, std::move(updated));
      !stored) {
    return restore(Error::cos(std::move(stored.error())));
  }
  return true;
}

}  // namespace vexa::annot
