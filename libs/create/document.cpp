// The skeleton every new document is built on: an empty object model, its
// page tree filled one page at a time, and the information dictionary.
#include <string>

#include "cos/error.hpp"
#include "create/create.hpp"
#include "create/messages.hpp"

namespace vexa::create {

namespace {

// Expects pages that document_from_pages has already checked, and checks no count or size itself.
// The pages are listed in the tree first and reach the document's page node only when
// close_page_tree runs at the end.
std::expected<cos::Document, CreateError> build(const std::vector<PageSpec>& pages) {
  cos::Document document = cos::Document::create();
  auto tree = open_page_tree(document);
  if (!tree) return std::unexpected(tree.error());
  for (const PageSpec& page : pages) {
    std::optional<cos::BytesView> content;
    // Empty content stays nullopt, so add_page writes no Contents entry instead of an empty
    // stream.
    if (!page.content.empty()) content = cos::BytesView(page.content);
    add_page(*tree, document, page.resources, content, page.width, page.height);
  }
  if (auto closed = close_page_tree(document, *tree); !closed) return std::unexpected(closed.error());
  return document;
}

}  // namespace

// Walks from the trailer's Root to the catalog and on to its Pages entry. Both links must be
// references, because later steps need the node's id; any break on the way gives the same
// kNoPageTree error. Nothing in the document changes here.
std::expected<PageTree, CreateError> open_page_tree(const cos::Document& document) {
  const auto no_tree = [] {
    return std::unexpected(CreateError::message(std::string(messages::kNoPageTree)));
  };
  const cos::Object* root = document.trailer.get("Root");
  const auto root_id = root ? root->as_reference() : std::nullopt;
  if (!root_id) return no_tree();
  const cos::ObjectPtr catalog = document.get_object(root_id->number, root_id->generation);
  const cos::Dictionary* catalog_dict = catalog->as_dictionary();
  if (!catalog_dict) return no_tree();
  const auto pages_id = catalog_dict->get_reference("Pages");
  if (!pages_id) return no_tree();

  PageTree tree;
  tree.node = *pages_id;
  const cos::ObjectPtr node = document.get_object(pages_id->number, pages_id->generation);
  const cos::Dictionary* node_dict = node->as_dictionary();
  // A node stored as a stream is read through the stream's dictionary; close_page_tree accepts the
  // same two forms.
  if (!node_dict && node->as_stream()) node_dict = &node->as_stream()->dict;
  if (node_dict) {
    if (const cos::Object* kids = node_dict->get("Kids"); kids && kids->as_array()) {
      for (const cos::Object& kid : *kids->as_array()) {
        if (const auto id = kid.as_reference()) tree.kids.push_back(*id);
      }
    }
  }
  return tree;
}

// Adds the page object to the document but records its id only in tree.kids. Until close_page_tree
// runs, the page node doesn't list the page.
void add_page(PageTree& tree, cos::Document& document, cos::Dictionary resources,
              std::optional<cos::BytesView> content, double width, double height) {
  cos::Dictionary page;
  page.set("Type", cos::Object::name("Page"));
  page.set("Parent", cos::Object::reference(tree.node));
  // The box starts at the origin, so a page of 200 by 100 gets [0 0 200 100].
  page.set("MediaBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(0),
                                           cos::Object::real(width), cos::Object::real(height)}));
  page.set("Resources", cos::Object::dictionary(std::move(resources)));
  if (content) {
    // The stream goes in first because the page refers to it by the id that add_object returns.
    const cos::ObjectId stream = document.add_object(cos::Object::stream(cos::Stream::flate({}, *content)));
    page.set("Contents", cos::Object::reference(stream));
  }
  tree.kids.push_back(document.add_dictionary(std::move(page)));
}

// Writes the collected ids back to the page node, replacing its Count and Kids. Call it once the
// last page has been added; a node that is absent or has no dictionary is an error.
std::expected<void, CreateError> close_page_tree(cos::Document& document, const PageTree& tree) {
  const cos::ObjectId id = tree.node;
  if (!document.has_object(id.number, id.generation)) {
    return std::unexpected(CreateError::message(cos::Error::missing(id.number).fmt()));
  }
  const cos::ObjectPtr current = document.get_object(id.number, id.generation);
  // The edit is made on a copy, which then replaces the node under the same number and generation,
  // so the Parent references already held by the pages still lead to it.
  cos::Object node = *current;
  cos::Dictionary* dict = node.as_dictionary();
  if (!dict && node.as_stream()) dict = &node.as_stream()->dict;
  if (!dict) return std::unexpected(CreateError::message(cos::Error::not_dictionary(id).fmt()));

  cos::Array kids;
  kids.reserve(tree.kids.size());
  for (const cos::ObjectId& kid : tree.kids) kids.push_back(cos::Object::reference(kid));
  dict->set("Count", cos::Object::integer(static_cast<std::int64_t>(tree.kids.size())));
  dict->set("Kids", cos::Object::array(std::move(kids)));
  document.set_object(id.number, id.generation, document.adopt_object(std::move(node)));
  return {};
}

// Adds a new dictionary and points the trailer's Info at it, so a second call makes the trailer
// refer to the newer one.
void write_info(cos::Document& document, std::string_view title) {
  cos::Dictionary info;
  info.set("Title", cos::Object::string(cos::encode_text_string(title)));
  info.set("Producer", cos::Object::string(std::string(messages::kProducer)));
  const cos::ObjectId id = document.add_dictionary(std::move(info));
  document.trailer.set("Info", cos::Object::reference(id));
}

std::expected<cos::Document, CreateError> blank_document(std::uint64_t count, double width, double height) {
  // The count is bounded before the reserve and the loop below, so an oversized request is refused
  // before any memory is set aside for it.
  if (count == 0 || count > kMaxPages || !valid_page_side(width) || !valid_page_side(height)) {
    return std::unexpected(CreateError::message(std::string(messages::kInvalidPageSizeOrCount)));
  }
  cos::Document document = cos::Document::create();
  auto tree = open_page_tree(document);
  if (!tree) return std::unexpected(tree.error());
  tree->kids.reserve(tree->kids.size() + count);
  for (std::uint64_t i = 0; i < count; ++i) add_page(*tree, document, {}, std::nullopt, width, height);
  if (auto closed = close_page_tree(document, *tree); !closed) return std::unexpected(closed.error());
  return document;
}

std::expected<cos::Document, CreateError> document_from_pages(const std::vector<PageSpec>& pages) {
  if (pages.empty() || pages.size() > kMaxPages) {
    return std::unexpected(CreateError::message(std::string(messages::kInvalidPageCount)));
  }
  // Every size is checked before build creates anything, so one bad page refuses the whole list.
  for (const PageSpec& page : pages) {
    if (!valid_page_side(page.width) || !valid_page_side(page.height)) {
      return std::unexpected(CreateError::message(std::string(messages::kInvalidPageSize)));
    }
  }
  return build(pages);
}

}  // namespace vexa::create
