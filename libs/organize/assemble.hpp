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
#include "organize/error.hpp"
#include "organize/import.hpp"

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

std::expected<CombineResult, Error> combine(const std::vector<CombineSource>& sources, bool keep_field_names);
std::expected<CombineResult, Error> combine_sources(
    const std::vector<std::pair<std::string, const cos::Document*>>& sources, bool keep_field_names);
std::expected<CombineResult, Error> combine_grouped(const std::vector<GroupedSource>& sources,
                                                    bool keep_field_names);

// A new document holding the listed pages of `source`, in list order, with
// their bookmarks, title, author, subject, keywords and output intents.
std::expected<cos::Document, Error> extract_pages(const cos::Document& source,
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
