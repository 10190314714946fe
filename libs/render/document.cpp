#include "render/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cos/save_writer.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"
#include "pages/tree_repair.hpp"

namespace vexa::render {

// An encrypted file's refusal stands as it is; every other failure, bytes
// that are no PDF at all included, is a file that can't be read.
std::string OpenError::text() const {
  if (kind == Kind::Encrypted) return message;
  return fmt::format("the file is not a readable PDF: {}", message);
}

namespace {

// The displayed size of a page with a degenerate (zero-area) box: A4.
constexpr float kDegenerateWidth = 595.2756f;
constexpr float kDegenerateHeight = 841.8898f;
// ... and of one whose size cannot be computed: US Letter.
constexpr float kUnusableWidth = 612.0f;
constexpr float kUnusableHeight = 792.0f;

// The dictionary of a dictionary or a stream.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// Adds each text once, in order.
void add_warnings(std::vector<std::string>& list, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
  }
}

}  // namespace

// Whether the catalog and its /Pages are dictionaries (looked at where they
// are held, not copied: /Pages may list many kids).
bool has_page_tree(const cos::Document& document) {
  const cos::Object* root = document.trailer.get("Root");
  if (root == nullptr) return false;
  const cos::ObjectPtr catalog = document.resolve(*root);
  const cos::Dictionary* catalog_dict = dictionary_of(*catalog);
  if (catalog_dict == nullptr) return false;
  const cos::Object* pages = catalog_dict->get("Pages");
  if (pages == nullptr) return false;
  // Held in a name: `*` of a temporary handle is a copy.
  const cos::ObjectPtr tree = document.resolve(*pages);
  return dictionary_of(*tree) != nullptr;
}

PageInfo page_info(const cos::Document& document, const pages::PageEntry& page, std::string label) {
  PageInfo info;
  info.label = std::move(label);
  const pages::Rect box = pages::page_box(page.dictionary, document);
  info.x0 = static_cast<float>(box.x0);
  info.y0 = static_cast<float>(box.y0);
  info.x1 = static_cast<float>(box.x1);
  info.y1 = static_cast<float>(box.y1);
  info.rotation = static_cast<std::uint16_t>(pages::rotation(page.dictionary, document));
  const double unit = pages::user_unit(page.dictionary, document);
  double width = (box.x1 - box.x0) * unit;
  double height = (box.y1 - box.y0) * unit;
  if (info.rotation == 90 || info.rotation == 270) std::swap(width, height);
  if (!std::isfinite(width) || !std::isfinite(height) || width > 3.4e38 || height > 3.4e38) {
    info.width = kUnusableWidth;
    info.height = kUnusableHeight;
  } else if (width <= 0 || height <= 0) {
    info.width = kDegenerateWidth;
    info.height = kDegenerateHeight;
    if (info.rotation == 90 || info.rotation == 270) std::swap(info.width, info.height);
  } else {
    info.width = std::max(1.0f, static_cast<float>(width));
    info.height = std::max(1.0f, static_cast<float>(height));
  }
  return info;
}

std::expected<cos::Document, OpenError> open_for_display(const SharedFile& bytes) {
  const SharedFile file = bytes ? bytes : cos::ByteBuffer::make();
  auto opened = cos::Document::open(file, cos::Document::kMaxDecodeLimit);
  if (!opened) {
    // The object layer's own words for an encrypted file, which every
    // command and tool shows.
    if (opened.error().kind == cos::ErrorKind::Encrypted) {
      return std::unexpected(OpenError{OpenError::Kind::Encrypted, opened.error().fmt()});
    }
    if (opened.error().kind == cos::ErrorKind::NotPdf) {
      return std::unexpected(OpenError{OpenError::Kind::NotReadable, opened.error().fmt()});
    }
    return std::unexpected(OpenError{OpenError::Kind::NotReadable, kNoPageTreeMessage});
  }
  return std::move(*opened);
}

std::expected<LoadedDocument, OpenError> load_document(const SharedFile& bytes) {
  auto opened = open_for_display(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return load_document(*opened, bytes ? bytes->size() : 0);
}

std::expected<LoadedDocument, OpenError> load_document(const cos::Document& document, std::uint64_t file_size,
                                                       const inspect::ReportParts& parts) {
  if (!has_page_tree(document)) {
    return std::unexpected(OpenError{OpenError::Kind::NotReadable, kNoPageTreeMessage});
  }

  LoadedDocument loaded;
  pages::PageList walk = pages::walk(document);
  const std::vector<std::string> labels = inspect::page_labels(document, walk.pages.size());
  loaded.pages.reserve(walk.pages.size());
  for (std::size_t i = 0; i < walk.pages.size(); ++i) {
    loaded.pages.push_back(
        page_info(document, walk.pages[i], i < labels.size() ? labels[i] : fmt::format("{}", i + 1)));
  }
  loaded.report = inspect::inspect_structure(document, walk.pages, file_size, parts);
  add_warnings(loaded.warnings, document.warnings());
  add_warnings(loaded.warnings, walk.warnings);
  add_warnings(loaded.warnings, pages::fault_warnings(walk.faults, walk.pages.size()));
  add_warnings(loaded.warnings, loaded.report.warnings);
  loaded.display = walk.faults.any() || document.needs_full_save ? display_bytes(document)
                                                                 : RenderBytes(document.shared_source());
  return loaded;
}

std::expected<DocumentSummary, OpenError> summarize_document(const cos::Document& document,
                                                             std::uint64_t file_size, std::size_t labels,
                                                             const inspect::ReportParts& parts) {
  if (!has_page_tree(document)) {
    return std::unexpected(OpenError{OpenError::Kind::NotReadable, kNoPageTreeMessage});
  }

  DocumentSummary summary;
  // The first page keeps its box and size for its record.
  pages::PageList walk = pages::walk_keeping(document, inspect::page_keys(parts), 1);
  summary.page_count = walk.pages.size();
  // The first page's label belongs to its record, so it is made even when
  // no label is asked for.
  summary.labels = inspect::page_labels(document, walk.pages.size(), std::max<std::size_t>(labels, 1));
  if (!walk.pages.empty())
    summary.first_page = page_info(document, walk.pages.front(), summary.labels.front());
  summary.labels.resize(std::min(labels, summary.labels.size()));
  summary.report = inspect::inspect_structure(document, walk.pages, file_size, parts);
  add_warnings(summary.warnings, document.warnings());
  add_warnings(summary.warnings, walk.warnings);
  add_warnings(summary.warnings, pages::fault_warnings(walk.faults, walk.pages.size()));
  add_warnings(summary.warnings, summary.report.warnings);
  return summary;
}

DocumentSummary summarize_document(const LoadedDocument& loaded, std::size_t labels) {
  DocumentSummary summary;
  summary.page_count = loaded.pages.size();
  if (!loaded.pages.empty()) summary.first_page = loaded.pages.front();
  for (std::size_t i = 0; i < std::min(labels, loaded.pages.size()); ++i) {
    summary.labels.push_back(loaded.pages[i].label);
  }
  summary.report = loaded.report;
  summary.warnings = loaded.warnings;
  return summary;
}

RenderBytes display_bytes(const cos::Document& document) {
  const RenderBytes plain(document.shared_source());
  // A document that only a full save stores (its cross-reference chain
  // loops, say) is shown as that save writes it.
  if (!pages::page_index(document)->faults.any() && !document.needs_full_save) return plain;
  cos::Document repaired = document;
  if (pages::repair_tree(repaired).empty() && !document.needs_full_save) return plain;
  cos::SaveOptions options;  // no modification date: showing never changes /ModDate
  options.object_streams = true;
  repaired.needs_full_save = false;
  auto pieces = cos::writer::save_incremental_pieces(repaired, options);
  if (!pieces) return plain;
  SharedFile tail = cos::ByteBuffer::adopt(std::move(pieces->tail));
  if (!pieces->head) return RenderBytes(std::move(tail));
  return RenderBytes(std::move(pieces->head), std::move(tail));
}

std::optional<RenderBytes> repaired_display_bytes(const SharedFile& bytes) {
  auto parsed = open_for_display(bytes);
  if (!parsed) return std::nullopt;
  RenderBytes shown = display_bytes(*parsed);
  if (shown == RenderBytes(bytes)) return std::nullopt;
  return shown;
}

std::expected<std::size_t, OpenError> renderer_page_count(const RenderBytes& bytes) {
  RenderSession session(bytes, RenderSource{});
  if (session.encrypted()) return std::unexpected(OpenError{OpenError::Kind::Encrypted, kEncryptedMessage});
  if (!session.parsed()) return std::unexpected(OpenError{OpenError::Kind::NotReadable, kNoPageTreeMessage});
  return session.page_count();
}

std::expected<void, OpenError> check_page_count(const RenderBytes& bytes, std::size_t expected) {
  auto count = renderer_page_count(bytes);
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count != expected) {
    return std::unexpected(
        OpenError{OpenError::Kind::NotReadable,
                  fmt::format("the edit changed the page count from {} to {}", expected, *count)});
  }
  return {};
}

}  // namespace vexa::render
