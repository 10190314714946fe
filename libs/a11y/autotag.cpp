// Automatic tagging of untagged text-only documents: every page's text
// marked as paragraphs and its images as figures (autotag_marks.cpp), then
// one Document element holding a P or Figure element per marked item, page
// by page, with the parent tree that maps each page's /StructParents to its
// elements in MCID order. Everything is planned before the first object is written, so a
// refusal leaves the document as it was.
#include <set>
#include <string>

#include "a11y/autotag_marks.hpp"
#include "a11y/parent_tree.hpp"
#include "a11y/tag_errors.hpp"
#include "a11y/tags.hpp"
#include "pages/page_tree.hpp"

namespace vexa::a11y {

namespace {

using Kind = TagEditError::Kind;

cos::Dictionary element_dictionary(std::string_view type, cos::ObjectId parent) {
  cos::Dictionary element;
  element.set("Type", cos::Object::name("StructElem"));
  element.set("S", cos::Object::name(type));
  element.set("P", cos::Object::reference(parent));
  return element;
}

// Whether the catalog's form holds any field.
bool has_form_fields(const cos::Document& document, const cos::Dictionary& catalog) {
  const cos::Object* form = catalog.get("AcroForm");
  if (form == nullptr) return false;
  const std::optional<cos::Dictionary> acroform = document.resolve_dictionary(*form);
  if (!acroform) return false;
  const cos::Object* fields = acroform->get("Fields");
  if (fields == nullptr) return false;
  const cos::ObjectPtr list = document.resolve(*fields);
  return list->as_array() != nullptr && !list->as_array()->empty();
}

// The catalog with /StructTreeRoot and /MarkInfo /Marked true; the other
// entries of an existing /MarkInfo are kept.
void mark_catalog(cos::Document& document, cos::ObjectId catalog_id, cos::ObjectId tree_root) {
  cos::Object catalog = *document.get_object(catalog_id.number, catalog_id.generation);
  cos::Dictionary* dict = catalog.as_dictionary();
  if (dict == nullptr) return;
  cos::Dictionary mark_info;
  if (const cos::Object* existing = dict->get("MarkInfo")) {
    if (auto resolved = document.resolve_dictionary(*existing)) mark_info = *resolved;
  }
  mark_info.set("Marked", cos::Object::boolean(true));
  dict->set("MarkInfo", cos::Object::dictionary(std::move(mark_info)));
  dict->set("StructTreeRoot", cos::Object::reference(tree_root));
  document.set_object(catalog_id.number, catalog_id.generation, std::move(catalog));
}

}  // namespace

TagResult<AutotagOutcome> autotag(cos::Document& document) {
  const std::optional<cos::ObjectId> catalog_id = document.root_id();
  const std::optional<cos::Dictionary> catalog =
      catalog_id ? document.resolve_dictionary(cos::Object::reference(*catalog_id)) : std::nullopt;
  if (!catalog) return std::unexpected(detail::tag_error(Kind::Other, "the document has no catalog"));
  if (catalog->contains("StructTreeRoot")) return std::unexpected(detail::tag_error(Kind::AlreadyTagged));
  const std::size_t page_count = pages::page_count(document);
  if (page_count > kMaxAutotagPages)
    return std::unexpected(detail::tag_error(Kind::TooManyPages, std::to_string(kMaxAutotagPages)));
  if (has_form_fields(document, *catalog)) return std::unexpected(detail::tag_error(Kind::HasFormFields));

  const std::vector<pages::PageEntry> page_list = pages::list(document);
  std::set<cos::ObjectId> seen;
  for (const pages::PageEntry& page : page_list) {
    // Each page object gets its own /StructParents: one written inside
    // its parent, or listed twice, cannot.
    if (page.id == cos::ObjectId{} || !seen.insert(page.id).second) {
      return std::unexpected(
          detail::tag_error(Kind::Other, "the page tree lists a page that can't be tagged on its own (repair the file first)"));
    }
  }

  autotag_marks::FormTexts forms;
  std::vector<autotag_marks::PageMarks> planned;
  planned.reserve(page_list.size());
  std::uint64_t text_items = 0;
  for (const pages::PageEntry& page : page_list) {
    auto marks = autotag_marks::mark_page(document, page, forms);
    if (!marks) return std::unexpected(marks.error());
    text_items += marks->text_items;
    planned.push_back(std::move(*marks));
  }
  if (text_items == 0) return std::unexpected(detail::tag_error(Kind::NoText));

  // Writing: nothing below can fail.
  AutotagOutcome outcome;
  const cos::ObjectId tree_root{document.next_object_number(), 0};
  const cos::ObjectId document_element{document.next_object_number(), 0};
  cos::Array paragraphs_of_document;
  ParentTreeEntries parent_entries;
  for (std::size_t i = 0; i < page_list.size(); ++i) {
    autotag_marks::PageMarks& marks = planned[i];
    const pages::PageEntry& page = page_list[i];
    for (std::string& text : marks.unplaced) outcome.unplaced.push_back({i, std::move(text)});
    if (!marks.changed) continue;
    cos::Object page_object = *document.get_object(page.id.number, page.id.generation);
    cos::Dictionary* dict = page_object.as_dictionary();
    if (dict == nullptr) continue;
    const cos::ObjectId content =
        document.add_object(cos::Object::stream(cos::Stream::flate(cos::Dictionary(), marks.content)));
    dict->set("Contents", cos::Object::reference(content));
    if (!marks.roles.empty()) {
      const auto key = static_cast<std::int64_t>(parent_entries.size());
      dict->set("StructParents", cos::Object::integer(key));
      cos::Array page_paragraphs;
      for (std::size_t mcid = 0; mcid < marks.roles.size(); ++mcid) {
        // A Figure gets no alternate text: the checker asks a person for it.
        cos::Dictionary element = element_dictionary(marks.roles[mcid], document_element);
        element.set("Pg", cos::Object::reference(page.id));
        element.set("K", cos::Object::integer(static_cast<std::int64_t>(mcid)));
        const cos::ObjectId id = document.add_dictionary(std::move(element));
        page_paragraphs.push_back(cos::Object::reference(id));
        paragraphs_of_document.push_back(cos::Object::reference(id));
      }
      parent_entries.emplace_back(key, cos::Object::array(std::move(page_paragraphs)));
    }
    document.set_object(page.id.number, page.id.generation, std::move(page_object));
  }
  outcome.tags = 1 + paragraphs_of_document.size();

  cos::Dictionary element = element_dictionary("Document", tree_root);
  element.set("K", cos::Object::array(std::move(paragraphs_of_document)));
  document.set_object(document_element.number, 0, cos::Object::dictionary(std::move(element)));

  const std::int64_t next_key = static_cast<std::int64_t>(parent_entries.size());
  const cos::ObjectId parent_tree = write_parent_tree(document, parent_entries);
  cos::Dictionary root;
  root.set("Type", cos::Object::name("StructTreeRoot"));
  root.set("K", cos::Object::reference(document_element));
  root.set("ParentTree", cos::Object::reference(parent_tree));
  root.set("ParentTreeNextKey", cos::Object::integer(next_key));
  document.set_object(tree_root.number, 0, cos::Object::dictionary(std::move(root)));
  mark_catalog(document, *catalog_id, tree_root);
  return outcome;
}

}  // namespace vexa::a11y
