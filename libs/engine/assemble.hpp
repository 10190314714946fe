// The engine's file operations that make new documents: converting files
// to PDF, blank and text documents, combining files, splitting an open
// document and extracting its pages. Each answers the finished bytes of a
// new document (serialised, reopened and loaded once as a test); none
// changes an open document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "create/create.hpp"
#include "engine/session.hpp"
#include "organize/import/assemble.hpp"

namespace vexa::engine::files {

// ---- New documents ----

struct Conversion {
  create::InputKind kind = create::InputKind::None;
  SharedFile bytes;
};

// A PDF is returned unchanged once it proves readable; an image file
// becomes one page per image at the image's own resolution, a text file
// text pages; other files are refused.
std::expected<Conversion, Error> convert_to_pdf(Session& session, std::string_view name,
                                                const SharedFile& bytes);
std::expected<SharedFile, Error> create_blank(Session& session, std::uint64_t count, double width,
                                              double height);
std::expected<SharedFile, Error> create_from_text(Session& session, std::string_view title,
                                                  std::string_view text);

struct ImageInput {
  std::string name;
  SharedFile bytes;
};
std::expected<SharedFile, Error> create_from_images(Session& session, const std::vector<ImageInput>& images,
                                                    std::optional<double> dpi);

// ---- Combining ----

struct CombineInput {
  std::string name;
  SharedFile bytes;
  // A page range such as "1-3, 6"; absent or blank means all pages.
  std::optional<std::string> pages;
};

struct CliCombineInput {
  std::string name;
  SharedFile bytes;
};

enum class FieldConflicts : std::uint8_t { Rename = 0, Merge = 1 };

struct CombineOutput {
  SharedFile bytes;
  // (old name, new name) of every form field given a new name.
  std::vector<std::pair<std::string, std::string>> renamed_fields;
};

// Inputs with equal group numbers are one file, opened and copied once; an
// input past the end of `groups` is a file of its own.
std::expected<CombineOutput, Error> combine(Session& session, const std::vector<CombineInput>& inputs,
                                            const std::vector<std::uint64_t>& groups,
                                            FieldConflicts conflicts);
std::expected<CombineOutput, Error> combine_ungrouped(Session& session,
                                                      const std::vector<CombineInput>& inputs,
                                                      FieldConflicts conflicts);
std::expected<SharedFile, Error> combine_cli(Session& session, const std::vector<CliCombineInput>& inputs);

// The PDF bytes to combine for one input: a PDF as it is, images and text
// converted.
std::expected<SharedFile, Error> combine_input_bytes(Session& session, std::string_view name,
                                                     const SharedFile& bytes);

// ---- Splitting and extracting ----

struct SplitPart {
  std::uint64_t first = 0;  // 0-based
  std::uint64_t end = 0;    // exclusive
  SharedFile bytes;
};

std::expected<std::vector<SplitPart>, Error> split(Session& session, std::uint64_t id,
                                                   const organize::SplitPlan& plan);
std::expected<std::vector<SplitPart>, Error> split_by_size(Session& session, std::uint64_t id,
                                                           std::uint64_t byte_limit);

// (0-based page, title) of the top-level bookmarks, by page, one per page;
// empty for an id that names no open document.
std::vector<std::pair<std::uint64_t, std::string>> split_points_by_bookmarks(Session& session,
                                                                             std::uint64_t id);

std::expected<SharedFile, Error> extract_pages(Session& session, std::uint64_t id,
                                               const std::vector<std::uint64_t>& pages);

// A new document of pages first..end-1 of `source`, finished.
std::expected<SharedFile, Error> open_part(Session& session, const cos::Document& source, std::uint64_t first,
                                           std::uint64_t end);

}  // namespace vexa::engine::files
