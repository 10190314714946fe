// New documents made of the pages of others: combining several documents,
// extracting pages of one, and the page ranges of a split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "organize/import/carry_attachments.hpp"
#include "organize/outline/carry_outline.hpp"
#include "organize/conformance.hpp"
#include "organize/error.hpp"
#include "organize/import/import.hpp"

namespace vexa::organize {

// One source of `combine`: its name titles its bookmark in the result; no
// page list means all pages in order (a list keeps its order and repeats).
struct CombineSource {
  std::string name;
  const cos::Document* document = nullptr;
  std::optional<std::vector<std::uint64_t>> pages;
};

// One source of `combine_grouped`: sources with equal groups are one file,
// copied once.
struct GroupedSource {
  std::string name;
  const cos::Document* document = nullptr;
  std::uint64_t group = 0;
  std::optional<std::vector<std::uint64_t>> pages;
};

struct CombineResult {
  cos::Document document;
  std::vector<import::FieldRename> renamed_fields;
};

// One combine in progress: a new document that receives the pages of one
// source after another, with what is collected from each source (its
// bookmarks, attachments and conformance profile) until finish() merges it
// into the document. After a failed append the combiner must be dropped.
class Combiner {
 public:
  // keep_field_names: imported form fields keep their names, so that fields
  // of the same name become one; otherwise a taken name is renamed.
  explicit Combiner(bool keep_field_names);

  // Appends the listed pages of `source` (0-based; none: all in order) at
  // the end. Every index is checked before anything is copied.
  std::expected<void, Error> append(std::string name, const cos::Document& source,
                                    const std::optional<std::vector<std::uint64_t>>& pages);

  // The output intents when every source agreed with the first, merged
  // resources, one closed bookmark per source and the attachments.
  std::expected<CombineResult, Error> finish() &&;

 private:
  // The profile of the first source, with what copying its output intents
  // needs: the source (only when it has output intents) and the object map
  // of its page import.
  struct KeptProfile {
    ConformanceProfile profile;
    std::optional<cos::Document> source;
    import::IdMap object_map;
  };

  // The steps that follow the page import of one source (or group).
  std::expected<void, Error> carry(std::string name, const cos::Document& source,
                                   import::ImportedPages& imported);

  friend std::expected<CombineResult, Error> combine_grouped(const std::vector<GroupedSource>& sources,
                                                             bool keep_field_names);

  cos::Document target_;
  // The page list, field names, root fields and layers of the imports so
  // far, written into the target by finish.
  import::ImportSeries series_;
  std::vector<SourceOutline> outlines_;
  std::vector<Attachment> attachments_;
  std::vector<import::FieldRename> renamed_fields_;
  std::optional<KeptProfile> profile_;
  bool profiles_agree_ = true;
};

std::expected<CombineResult, Error> combine(const std::vector<CombineSource>& sources, bool keep_field_names);
std::expected<CombineResult, Error> combine_sources(
    const std::vector<std::pair<std::string, const cos::Document*>>& sources, bool keep_field_names);
std::expected<CombineResult, Error> combine_grouped(const std::vector<GroupedSource>& sources,
                                                    bool keep_field_names);

// A new document holding the listed pages of `source`, in list order, with
// their bookmarks, title, author, subject, keywords and output intents.
std::expected<cos::Document, Error> extract_pages(const cos::Document& source,
                                                  const std::vector<std::uint64_t>& pages);
// extract_pages with the source's page list read once by the caller
// (organize::pages): a split makes every part from one reading.
std::expected<cos::Document, Error> extract_pages(const cos::Document& source,
                                                  const std::vector<PageRef>& source_pages,
                                                  const std::vector<std::uint64_t>& pages);

// How to split: a new part every `count` pages (0 counts as 1), or before
// each listed 0-based page.
struct SplitEvery {
  std::size_t count = 1;
};
struct SplitBefore {
  std::vector<std::size_t> pages;
};
using SplitPlan = std::variant<SplitEvery, SplitBefore>;

// A range of pages: first index and end index (exclusive), 0-based.
using PageRange = std::pair<std::size_t, std::size_t>;

// Consecutive ranges covering pages 0..page_count-1 in order.
std::vector<PageRange> split_ranges(std::size_t page_count, const SplitPlan& plan);

}  // namespace vexa::organize
