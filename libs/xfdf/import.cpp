// Importing a data file into an open document: the file's kind decides
// its reader; FDF files are read here, field values and comments with their
// popups and reply links; XFDF and text files go to their own readers.
// Every reader ends in set_imported_values.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/utf8.hpp"
#include "pages/page_tree.hpp"
#include "xfdf/annotation_names.hpp"
#include "xfdf/fdf_records.hpp"
#include "xfdf/placement.hpp"
#include "xfdf/try.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

constexpr std::string_view kFdfSignature = "%FDF";

// A reply link to make once every comment is placed: the FDF /IRT
// reference as written, and the /NM of what it named in the FDF file.
struct PendingReply {
  std::optional<cos::ObjectId> reference;
  std::optional<std::string> nm;
};

Result<void> link_replies(cos::Document& document, const std::map<cos::ObjectId, PendingReply>& replies,
                          const std::unordered_map<cos::ObjectId, cos::ObjectId, cos::ObjectIdHash>& placed) {
  // The document's annotations by /NM, read once and only when a reply
  // needs them (linking changes no /NM).
  std::optional<std::unordered_map<std::string, cos::ObjectId>> by_nm;
  for (const auto& [reply, pending] : replies) {
    std::optional<cos::ObjectId> target;
    if (pending.reference) {
      if (const auto found = placed.find(*pending.reference); found != placed.end()) target = found->second;
    }
    if (!target && pending.nm) {
      if (!by_nm) by_nm = annotations_by_nm(document);
      if (const auto found = by_nm->find(*pending.nm); found != by_nm->end()) target = found->second;
    }
    if (!target || *target == reply) continue;
    cos::Object object = document.get_object(reply.number, reply.generation)->clone();
    cos::Dictionary* dict = object.as_dictionary();
    if (!dict && object.as_stream()) dict = &object.as_stream()->dict;
    if (!dict) return std::unexpected(ExchangeError::from_cos(cos::Error::not_dictionary(reply)));
    dict->set("IRT", cos::Object::reference(*target));
    if (auto stored = document.replace_object(reply.number, reply.generation, std::move(object)); !stored) {
      return std::unexpected(ExchangeError::from_cos(stored.error()));
    }
  }
  return {};
}

// The 0-based page an FDF comment names, when the document has it.
std::optional<std::size_t> target_page(const cos::Dictionary& dict, std::size_t page_count) {
  const std::optional<std::int64_t> page = dict.get_integer(FDF_PAGE_KEY);
  if (!page || *page < 0 || static_cast<std::uint64_t>(*page) >= page_count) return std::nullopt;
  return static_cast<std::size_t>(*page);
}

// What placing an FDF file's comments leaves to do: the reply links, by
// the new annotation, and the new annotation of each FDF object placed.
struct Placed {
  std::map<cos::ObjectId, PendingReply> replies;
  std::unordered_map<cos::ObjectId, cos::ObjectId, cos::ObjectIdHash> by_fdf_object;
};

// Places every comment of the FDF /Annots array that names a page of the
// document and has one of the comment subtypes, with its popup.
Result<void> place_fdf_comments(CommentPlacer& placer, const pages::PageIndex& pages,
                                const cos::Document& fdf, const cos::Array& items, ReadBudget& budget,
                                Placed& placed, ImportSummary& summary) {
  for (const cos::Object& element : items) {
    VEXA_XFDF_TRY(read, read_fdf_annotation(fdf, element, budget));
    if (!read) continue;
    FdfAnnotation& annotation = *read;
    const std::optional<std::size_t> page = target_page(annotation.dictionary, pages.pages.size());
    if (!page) continue;
    const std::optional<std::string_view> subtype = annotation.dictionary.get_name("Subtype");
    if (!subtype || !is_fdf_comment_subtype(*subtype)) continue;

    const cos::ObjectId page_id = pages.pages[*page].id;
    annotation.dictionary.remove(FDF_PAGE_KEY);
    annotation.dictionary.set("P", cos::Object::reference(page_id));
    std::expected<cos::ObjectId, cos::Error> stored = placer.place(page_id, std::move(annotation.dictionary));
    if (!stored) return std::unexpected(ExchangeError::from_cos(stored.error()));
    const cos::ObjectId id = *stored;
    // An earlier comment of this file that this one replaced takes its
    // reply link with it.
    placed.replies.erase(id);

    if (annotation.popup) {
      const cos::Object* rect_value = annotation.popup->get("Rect");
      const std::optional<Rect> rect = rect_value ? read_rect(fdf, *rect_value) : std::nullopt;
      if (rect) {
        const cos::Object* open_value = annotation.popup->get("Open");
        const bool open = open_value && read_bool(fdf, *open_value);
        if (auto added = placer.add_popup(page_id, id, *rect, open); !added) {
          return std::unexpected(ExchangeError::from_cos(added.error()));
        }
      }
    }
    if (annotation.id) placed.by_fdf_object.insert_or_assign(*annotation.id, id);
    if (annotation.in_reply_to) {
      PendingReply reply;
      reply.reference = annotation.in_reply_to->as_reference();
      if (const std::optional<cos::Dictionary> target = fdf.resolve_dictionary(*annotation.in_reply_to)) {
        reply.nm = annotation_nm(fdf, *target);
      }
      placed.replies.insert_or_assign(id, std::move(reply));
    }
    ++summary.comments;
  }
  return {};
}

Result<void> import_fdf_comments(cos::Document& document, const cos::Document& fdf,
                                 const cos::Dictionary& root, ReadBudget& budget, ImportSummary& summary) {
  const cos::Object* listed = root.get("Annots");
  if (!listed) return {};
  const cos::ObjectPtr annots = fdf.resolve(*listed);
  const cos::Array* items = annots->as_array();
  if (!items) return {};

  const std::shared_ptr<const pages::PageIndex> pages = pages::page_index(document);
  CommentPlacer placer(document);
  Placed placed;
  const Result<void> placing = place_fdf_comments(placer, *pages, fdf, *items, budget, placed, summary);
  // The pages list what was placed, also when a placement failed part way.
  const std::expected<void, cos::Error> written = placer.finish();
  if (!placing) return placing;
  if (!written) return std::unexpected(ExchangeError::from_cos(written.error()));
  return link_replies(document, placed.replies, placed.by_fdf_object);
}

Result<ImportSummary> import_fdf(cos::Document& document, std::string_view bytes) {
  VEXA_XFDF_TRY(fdf, open_fdf(bytes));
  VEXA_XFDF_TRY(root, read_fdf_dictionary(fdf));
  ReadBudget budget;
  VEXA_XFDF_TRY(records, read_fdf_records(fdf, root, budget));
  ImportSummary summary;
  VEXA_XFDF_CHECK(import_fdf_comments(document, fdf, root, budget, summary));
  set_imported_values(document, records, summary);
  return summary;
}

bool matched_anything(const ImportSummary& summary) {
  return summary.comments > 0 || summary.fields > 0 || !summary.not_set.empty();
}

}  // namespace

Result<ImportSummary> import_into_form(cos::Document& document, std::string_view bytes) {
  Result<ImportSummary> imported;
  if (bytes.starts_with(kFdfSignature)) {
    imported = import_fdf(document, bytes);
  } else {
    const std::string prepared = prepare_text(bytes, true);
    if (prepared.starts_with('<')) {
      imported = import_xfdf(document, prepared, std::nullopt, "", std::nullopt);
      if (!imported && imported.error().kind() == ExchangeError::Kind::NotFormData) {
        imported = import_text_data(document, prepared);
      }
    } else {
      imported = import_text_data(document, cos::utf8_lossy(bytes));
    }
  }
  if (!imported) return imported;
  if (!matched_anything(*imported)) return std::unexpected(ExchangeError::no_match());
  return imported;
}

}  // namespace vexa::xfdf
