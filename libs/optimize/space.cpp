#include "optimize/space.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cos/writer.hpp"
#include "pages/page_tree.hpp"

namespace vexa::optimize {

namespace {

constexpr std::array<std::string_view, kCategoryCount> kNames{
    "Images",         "Content Streams",
    "Fonts",          "X Object Forms",
    "Structure Info", "Bookmarks",
    "Thumbnails",     "Comments",
    "Forms",          "Named Destinations",
    "Color Spaces",   "Shadings",
    "Patterns",       "Extended Graphics States",
    "Embedded Files", "Document Overhead",
};

const cos::Dictionary* dict_of(const cos::Object* value) {
  if (!value) return nullptr;
  if (const cos::Dictionary* dict = value->as_dictionary()) return dict;
  if (const cos::Stream* stream = value->as_stream()) return &stream->dict;
  return nullptr;
}

class Auditor {
 public:
  explicit Auditor(const cos::Document& document) : document_(document) {}

  // Claims every object reachable from `value` that nothing claimed yet.
  // Page tree nodes are never entered, and /Parent and /P are not followed.
  void walk(const cos::Object& start, Category category) {
    std::vector<cos::ObjectPtr> alive;
    std::vector<const cos::Object*> stack{&start};
    std::unordered_set<cos::ObjectId, cos::ObjectIdHash> seen;
    while (!stack.empty()) {
      const cos::Object* value = stack.back();
      stack.pop_back();
      if (const cos::Array* array = value->as_array()) {
        for (const cos::Object& item : *array) stack.push_back(&item);
      } else if (const cos::Dictionary* dict = value->as_dictionary()) {
        for (const auto& entry : dict->entries())
          if (entry.key != "Parent" && entry.key != "P") stack.push_back(&entry.value);
      } else if (const cos::Stream* stream = value->as_stream()) {
        for (const auto& entry : stream->dict.entries())
          if (entry.key != "Parent") stack.push_back(&entry.value);
      } else if (auto id = value->as_reference()) {
        if (!seen.insert(*id).second || claims_.contains(id->number)) continue;
        cos::ObjectPtr object = document_.get_object(id->number, id->generation);
        if (!object) continue;
        if (const cos::Dictionary* dict = dict_of(object.get())) {
          const cos::Object* type = dict->get("Type");
          if (type && (type->is_name("Page") || type->is_name("Pages"))) continue;
        }
        claims_.emplace(id->number, category);
        stack.push_back(object.get());
        alive.push_back(std::move(object));
      }
    }
  }

  // Claims what a resource dictionary reaches, kind by resource category;
  // form XObjects' own resources first, so that their fonts and images keep
  // their kinds.
  void resources(const cos::Object* value, unsigned depth) {
    const cos::ObjectPtr resolved = value ? document_.resolve(*value) : nullptr;
    const cos::Dictionary* dict = dict_of(resolved.get());
    if (!dict) return;
    if (const cos::Object* held = dict->get("XObject")) {
      const cos::ObjectPtr xobjects = document_.resolve(*held);
      if (const cos::Dictionary* entries = dict_of(xobjects.get())) {
        for (const auto& entry : entries->entries()) xobject(entry.value, depth);
      }
    }
    constexpr std::pair<std::string_view, Category> kinds[] = {
        {"Font", Category::Fonts},           {"ColorSpace", Category::ColorSpaces},
        {"Shading", Category::Shadings},     {"Pattern", Category::Patterns},
        {"ExtGState", Category::ExtGStates},
    };
    for (const auto& [key, category] : kinds)
      if (const cos::Object* held = dict->get(key)) walk(*held, category);
  }

  void xobject(const cos::Object& entry, unsigned depth) {
    const auto id = entry.as_reference();
    if (!id) return;
    const cos::ObjectPtr object = document_.get_object(id->number, id->generation);
    const cos::Stream* stream = object ? object->as_stream() : nullptr;
    const bool image = stream && stream->dict.get("Subtype") && stream->dict.get("Subtype")->is_name("Image");
    if (depth >= kMaxFormDepth || image || !stream) {
      walk(entry, image ? Category::Images : Category::FormXObjects);
      return;
    }
    if (claims_.contains(id->number)) return;
    claims_.emplace(id->number, Category::FormXObjects);
    resources(stream->dict.get("Resources"), depth + 1);
    walk(cos::Object::dictionary(stream->dict), Category::FormXObjects);
  }

  // The appearance streams of an annotation: each one's resources.
  void appearance_resources(const cos::Object& annotation) {
    const cos::ObjectPtr annot = document_.resolve(annotation);
    const cos::Dictionary* dict = dict_of(annot.get());
    const cos::Object* ap = dict ? dict->get("AP") : nullptr;
    const cos::ObjectPtr appearances = ap ? document_.resolve(*ap) : nullptr;
    const cos::Dictionary* ap_dict = dict_of(appearances.get());
    if (!ap_dict) return;
    for (const auto& entry : ap_dict->entries()) {
      const cos::ObjectPtr value = document_.resolve(entry.value);
      if (!value) continue;
      if (const cos::Stream* stream = value->as_stream()) {
        resources(stream->dict.get("Resources"), 1);
      } else if (const cos::Dictionary* states = value->as_dictionary()) {
        for (const auto& state : states->entries()) {
          const cos::ObjectPtr appearance = document_.resolve(state.value);
          if (const cos::Stream* stream = appearance ? appearance->as_stream() : nullptr)
            resources(stream->dict.get("Resources"), 1);
        }
      }
    }
  }

  // A widget referred to is a form field's; anything else is a comment.
  void annotation(const cos::Object& entry) {
    Category category = Category::Comments;
    if (auto id = entry.as_reference()) {
      const cos::ObjectPtr object = document_.get_object(id->number, id->generation);
      const cos::Object* subtype =
          object && object->as_dictionary() ? object->as_dictionary()->get("Subtype") : nullptr;
      if (subtype && subtype->is_name("Widget")) category = Category::Forms;
    }
    walk(entry, category);
  }

  std::vector<cos::Object> annots_of(const cos::Dictionary& page) {
    const cos::Object* held = page.get("Annots");
    const cos::ObjectPtr annots = held ? document_.resolve(*held) : nullptr;
    const cos::Array* array = annots ? annots->as_array() : nullptr;
    return array ? std::vector<cos::Object>(array->begin(), array->end()) : std::vector<cos::Object>{};
  }

  std::array<std::uint64_t, kCategoryCount> measure() const {
    std::array<std::uint64_t, kCategoryCount> bytes{};
    for (const std::uint32_t number : document_.object_numbers()) {
      const auto claim = claims_.find(number);
      if (claim == claims_.end()) continue;
      const cos::ObjectPtr object = document_.get_object(number, document_.overlay_generation(number));
      if (!object) continue;
      cos::Bytes out;
      cos::writer::write_object(*object, out);
      bytes[static_cast<std::size_t>(claim->second)] += out.size() + kObjectOverhead;
    }
    return bytes;
  }

 private:
  const cos::Document& document_;
  // Object number -> the kind of its first claim.
  std::unordered_map<std::uint32_t, Category> claims_;
};

}  // namespace

std::string_view category_name(Category category) { return kNames[static_cast<std::size_t>(category)]; }

std::vector<SpaceRow> audit_space(const cos::Document& document, std::uint64_t file_size) {
  Auditor auditor(document);
  cos::Dictionary catalog;
  if (const cos::Object* root = document.trailer.get("Root"); root && root->as_reference()) {
    const cos::ObjectPtr object =
        document.get_object(root->as_reference()->number, root->as_reference()->generation);
    if (const cos::Dictionary* dict = dict_of(object.get())) catalog = *dict;
  }
  const std::vector<pages::PageEntry> pages =
      catalog.empty() ? std::vector<pages::PageEntry>{} : pages::list(document);

  for (const pages::PageEntry& page : pages) auditor.resources(page.dictionary.get("Resources"), 0);
  if (const cos::Object* form = catalog.get("AcroForm")) {
    const cos::ObjectPtr resolved = document.resolve(*form);
    if (const cos::Dictionary* dict = dict_of(resolved.get())) auditor.resources(dict->get("DR"), 0);
  }
  std::vector<std::vector<cos::Object>> annots;
  annots.reserve(pages.size());
  for (const pages::PageEntry& page : pages) {
    annots.push_back(auditor.annots_of(page.dictionary));
    for (const cos::Object& entry : annots.back()) auditor.appearance_resources(entry);
  }
  // Annotations first, so that a structure tree's references to them do
  // not take them.
  if (const cos::Object* structure = catalog.get("StructTreeRoot")) {
    for (const auto& list : annots)
      for (const cos::Object& entry : list) auditor.annotation(entry);
    auditor.walk(*structure, Category::StructureInfo);
  }
  if (const cos::Object* form = catalog.get("AcroForm")) auditor.walk(*form, Category::Forms);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (const cos::Object& entry : annots[i]) auditor.annotation(entry);
    if (const cos::Object* contents = pages[i].dictionary.get("Contents"))
      auditor.walk(*contents, Category::ContentStreams);
    if (const cos::Object* thumb = pages[i].dictionary.get("Thumb"))
      auditor.walk(*thumb, Category::Thumbnails);
  }
  if (const cos::Object* outlines = catalog.get("Outlines")) auditor.walk(*outlines, Category::Bookmarks);
  const cos::ObjectPtr names = catalog.get("Names") ? document.resolve(*catalog.get("Names")) : nullptr;
  const cos::Dictionary* names_dict = dict_of(names.get());
  if (const cos::Object* dests = names_dict ? names_dict->get("Dests") : nullptr)
    auditor.walk(*dests, Category::NamedDestinations);
  else if (const cos::Object* old_dests = catalog.get("Dests"))
    auditor.walk(*old_dests, Category::NamedDestinations);
  if (const cos::Object* files = names_dict ? names_dict->get("EmbeddedFiles") : nullptr)
    auditor.walk(*files, Category::EmbeddedFiles);

  std::array<std::uint64_t, kCategoryCount> bytes = auditor.measure();
  std::uint64_t claimed = 0;
  for (std::size_t i = 0; i + 1 < kCategoryCount; ++i) claimed += bytes[i];
  std::uint64_t total = std::max(file_size, claimed);
  if (total == 0) total = 1;
  bytes[kCategoryCount - 1] = total - claimed;
  std::vector<SpaceRow> rows;
  rows.reserve(kCategoryCount);
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    rows.push_back({static_cast<Category>(i), bytes[i],
                    static_cast<double>(bytes[i]) * 100 / static_cast<double>(total)});
  }
  return rows;
}

}  // namespace vexa::optimize
