#include "optimize/space.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cos/saturating.hpp"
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

// Where the objects lie in the file the document was read from: an object
// written in the file takes the bytes from its header to the next thing the
// file's cross-reference data places (another object of any revision, a
// cross-reference section, the end of a revision or of the file), so that
// the white space after it is its own; an object inside an object stream
// takes a share of that stream's bytes in proportion to its length in the
// decoded stream. No byte of the file is given to two objects.
class FileSpans {
 public:
  explicit FileSpans(const cos::Document& document) : document_(document), file_(document.source().view()) {
    std::vector<std::uint64_t> bounds{file_.size()};
    const cos::Xref& xref = document.xref();
    const auto placed = [&](const cos::XrefEntry& entry) {
      if (entry.kind == cos::XrefEntry::kInFile) bounds.push_back(entry.position);
    };
    if (const cos::Xref::Sections* sections = xref.sections()) {
      // Every revision's objects, the replaced ones too.
      std::vector<std::uint32_t> numbers;
      for (const cos::XrefSection& section : sections->sections) {
        for (const cos::XrefPart* table : {&section.primary, section.hybrid ? &*section.hybrid : nullptr}) {
          if (table == nullptr) continue;
          numbers.clear();
          table->object_numbers(numbers);
          for (const std::uint32_t number : numbers)
            if (auto entry = table->lookup(number, file_)) placed(*entry);
        }
      }
    } else if (const cos::Xref::Map* map = xref.map(); map && map->entries) {
      for (const auto& [number, entry] : *map->entries) placed(entry);
    }
    for (const auto& [number, location] : document.header_objects()) bounds.push_back(location.offset);
    for (const cos::XrefRevision& revision : document.revisions())
      bounds.push_back(cos::saturating_add(document.header_offset, revision.offset));
    for (const std::uint64_t end : document.revision_ends()) bounds.push_back(end);
    for (const std::uint32_t number : xref.in_use_numbers(file_)) {
      const auto entry = xref.lookup(number, file_);
      if (!entry || entry->kind != cos::XrefEntry::kInFile) continue;
      if (const auto at = header_of(number, entry->position)) {
        starts_.emplace(number, *at);
        bounds.push_back(*at);
      }
    }
    std::ranges::sort(bounds);
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    bounds_ = std::move(bounds);
  }

  // The bytes of the file that hold the object as it is now; none when the
  // file does not hold it so (changed or added since, or not where the
  // cross-reference data puts it).
  std::optional<std::uint64_t> bytes_of(std::uint32_t number) {
    if (document_.is_in_overlay(number)) return std::nullopt;
    if (const auto start = starts_.find(number); start != starts_.end()) {
      if (!taken_.insert(start->second).second) return std::nullopt;
      return span_at(start->second);
    }
    const auto entry = document_.xref().lookup(number, file_);
    if (!entry || entry->kind != cos::XrefEntry::kInStream) return std::nullopt;
    const Shares* shares = shares_of(entry->stream);
    if (shares == nullptr) return std::nullopt;
    const auto share = shares->find(number);
    if (share == shares->end()) return std::nullopt;
    return share->second;
  }

 private:
  using Shares = std::unordered_map<std::uint32_t, std::uint64_t>;

  std::optional<std::uint64_t> header_of(std::uint32_t number, std::uint64_t offset) const {
    if (document_.object_header_at(offset, number)) return offset;
    if (document_.header_offset != 0) {
      const std::uint64_t moved = cos::saturating_add(offset, document_.header_offset);
      if (document_.object_header_at(moved, number)) return moved;
    }
    if (const auto found = document_.header_objects().find(number); found != document_.header_objects().end())
      return found->second.offset;
    return std::nullopt;
  }

  std::uint64_t span_at(std::uint64_t start) const {
    const auto next = std::upper_bound(bounds_.begin(), bounds_.end(), start);
    const std::uint64_t end = next == bounds_.end() ? file_.size() : *next;
    return end > start ? end - start : 0;
  }

  // The shares of the object stream's bytes, by object number; null when
  // the stream is not in the file as read.
  const Shares* shares_of(std::uint32_t stream) {
    if (auto known = shares_.find(stream); known != shares_.end())
      return known->second ? &*known->second : nullptr;
    std::optional<Shares>& shares = shares_[stream];
    const auto start = starts_.find(stream);
    if (start == starts_.end() || document_.is_in_overlay(stream) || !taken_.insert(start->second).second)
      return nullptr;
    const auto decoded = document_.object_stream(stream);
    if (!decoded || !*decoded || !(*decoded)->data || (*decoded)->data->empty()) return nullptr;
    const cos::ObjectStream& objects = **decoded;
    const std::uint64_t total = objects.data->size();
    std::vector<std::pair<std::uint64_t, std::uint32_t>> at;
    for (const cos::ObjectStream::Entry& entry : objects.entries)
      if (entry.present && entry.offset < total) at.emplace_back(entry.offset, entry.number);
    std::ranges::sort(at);
    const std::uint64_t span = span_at(start->second);
    shares.emplace();
    for (std::size_t i = 0; i < at.size(); ++i) {
      const std::uint64_t length = (i + 1 < at.size() ? at[i + 1].first : total) - at[i].first;
      // Rounded down: the rest of the stream's bytes (its header of
      // numbers and offsets, its dictionary) stay overhead.
      const auto share = static_cast<std::uint64_t>(static_cast<long double>(span) * length / total);
      shares->try_emplace(at[i].second, share);
    }
    return &*shares;
  }

  const cos::Document& document_;
  cos::BytesView file_;
  // Ascending positions where something of the file begins.
  std::vector<std::uint64_t> bounds_;
  // Object number -> the position of its header, for objects in the file.
  std::unordered_map<std::uint32_t, std::uint64_t> starts_;
  // Positions already given to an object.
  std::unordered_set<std::uint64_t> taken_;
  std::unordered_map<std::uint32_t, std::optional<Shares>> shares_;
};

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

  // The bytes of each kind: in the file, and outside it (objects the file
  // does not hold as they are now, measured as the writer writes them).
  struct Measured {
    std::array<std::uint64_t, kCategoryCount> in_file{};
    std::array<std::uint64_t, kCategoryCount> unsaved{};
  };
  Measured measure() const {
    Measured bytes;
    FileSpans spans(document_);
    for (const std::uint32_t number : document_.object_numbers()) {
      const auto claim = claims_.find(number);
      if (claim == claims_.end()) continue;
      const auto kind = static_cast<std::size_t>(claim->second);
      if (const std::optional<std::uint64_t> stored = spans.bytes_of(number)) {
        bytes.in_file[kind] += *stored;
        continue;
      }
      const cos::ObjectPtr object = document_.get_object(number, document_.overlay_generation(number));
      if (!object) continue;
      cos::Bytes out;
      cos::writer::write_object(*object, out);
      bytes.unsaved[kind] += out.size() + kObjectOverhead;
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

SpaceReport audit_space(const cos::Document& document) {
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

  const Auditor::Measured measured = auditor.measure();
  SpaceReport report;
  report.file_bytes = document.source().size();
  std::uint64_t in_file = 0;
  for (std::size_t i = 0; i + 1 < kCategoryCount; ++i) {
    in_file = cos::saturating_add(in_file, measured.in_file[i]);
    report.unsaved_bytes = cos::saturating_add(report.unsaved_bytes, measured.unsaved[i]);
  }
  std::array<std::uint64_t, kCategoryCount> bytes{};
  for (std::size_t i = 0; i + 1 < kCategoryCount; ++i)
    bytes[i] = cos::saturating_add(measured.in_file[i], measured.unsaved[i]);
  // The spans never overlap, so the objects never take more than the file.
  bytes[kCategoryCount - 1] = report.file_bytes - std::min(report.file_bytes, in_file);
  std::uint64_t total = 0;
  for (const std::uint64_t b : bytes) total = cos::saturating_add(total, b);
  report.total_bytes = total;
  report.rows.reserve(kCategoryCount);
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    report.rows.push_back(
        {static_cast<Category>(i), bytes[i],
         static_cast<double>(bytes[i]) * 100 / static_cast<double>(std::max<std::uint64_t>(total, 1))});
  }
  return report;
}

}  // namespace vexa::optimize
