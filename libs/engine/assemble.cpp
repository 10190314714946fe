// The engine's file operations that make new documents: conversion of an
// input file to PDF, blank and text documents, combining whole files,
// splitting an open document into parts and extracting its pages. The page
// copying itself belongs to the organize module and the building of new
// pages to the create module; here the inputs are opened, page-range texts
// become page lists, split points are chosen, and every new document is
// finished (serialised, reopened and loaded once) before its bytes are
// handed back. No open document is changed.
#include "engine/assemble.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <unordered_map>

#include "cos/utf8.hpp"
#include "create/image_pdf.hpp"
#include "engine/dispatch.hpp"
#include "engine/saving.hpp"
#include "organize/outline/outline.hpp"
#include "organize/page_list.hpp"
#include "print/page_range.hpp"

namespace vexa::engine::files {

namespace {

// Created text documents: US Letter, Helvetica at 11 points.
constexpr double kTextPageWidth = 612;
constexpr double kTextPageHeight = 792;
constexpr double kTextFontSize = 11;

cos::BytesView view_of(const SharedFile& bytes) { return bytes ? bytes->view() : cos::BytesView{}; }

Error organize_error(const organize::Error& error) {
  return Error::wrapped(Error::Kind::Organize, error.fmt());
}

Error create_error(const create::CreateError& error) { return Error::create(error.fmt()); }

// The title of a document made from a file: the name up to its last full
// stop, or the whole name when it has none.
std::string title_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

bool ends_with_pdf(std::string_view name) {
  constexpr std::string_view kSuffix = ".pdf";
  if (name.size() < kSuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - kSuffix.size());
  return std::equal(tail.begin(), tail.end(), kSuffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// The pages an input's range text names in `document`: none (all pages)
// for an absent or blank text.
std::expected<std::optional<std::vector<std::uint64_t>>, Error> input_pages(
    std::string_view name, const std::optional<std::string>& range, const cos::Document& document) {
  if (!range) return std::nullopt;
  const std::string_view text = cos::trim_white_space(*range);
  if (text.empty()) return std::nullopt;
  auto count = organize::page_count(document);
  if (!count) return std::unexpected(organize_error(count.error()));
  auto pages = print::parse_page_range(text, *count);
  if (!pages) {
    return std::unexpected(
        Error::message(Error::Kind::Message10, fmt::format("{}: {}", name, pages.error().fmt())));
  }
  return std::optional<std::vector<std::uint64_t>>(std::move(*pages));
}

std::vector<std::pair<std::string, std::string>> renamed_pairs(
    std::vector<organize::import::FieldRename> list) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(list.size());
  for (auto& rename : list) out.emplace_back(std::move(rename.before), std::move(rename.after));
  return out;
}

std::expected<CombineOutput, Error> finish_combined(
    Session& session, std::expected<organize::CombineResult, organize::Error> result) {
  if (!result) return std::unexpected(organize_error(result.error()));
  auto bytes = finish_document(session, result->document);
  if (!bytes) return std::unexpected(bytes.error());
  return CombineOutput{std::move(*bytes), renamed_pairs(std::move(result->renamed_fields))};
}

// The open document with its editable object model.
std::expected<const cos::Document*, Error> editable_model(Session& session, std::uint64_t id) {
  auto document = session.get(id);
  if (!document) return std::unexpected(document.error());
  const OpenDocument& open = **document;
  if (!open.object_model) return std::unexpected(Error::not_editable(open.read_only_reason.value_or("")));
  return &*open.object_model;
}

}  // namespace

// ---- New documents ----

std::expected<Conversion, Error> convert_to_pdf(Session& session, std::string_view name,
                                                const SharedFile& bytes) {
  const cos::BytesView data = view_of(bytes);
  const create::InputKind kind = create::sniff_input_kind(name, data);
  switch (kind) {
    case create::InputKind::None:
      return std::unexpected(Error::cannot_use(
          fmt::format("{}: this file type can't be converted; use a PDF, an image or a .txt file", name)));
    case create::InputKind::Pdf: {
      // Opened only to prove that it reads; the bytes are kept as they are.
      auto opened = open_cos_file(bytes);
      if (!opened)
        return std::unexpected(Error::cannot_use(fmt::format("{}: {}", name, opened.error().fmt())));
      return Conversion{kind, bytes};
    }
    case create::InputKind::Image:
    case create::InputKind::Text:
      break;
  }
  // A fault inside the building steps must not take the session down.
  try {
    auto document = [&]() -> std::expected<cos::Document, create::CreateError> {
      // Each image at its own resolution.
      if (kind == create::InputKind::Image)
        return create::images_to_pdf({{std::string(name), data}}, std::nullopt);
      const std::string text = create::decode_text_file(cos::as_chars(data));
      return create::text_document(title_of(name), text, kTextPageWidth, kTextPageHeight, kTextFontSize);
    }();
    if (!document) return std::unexpected(create_error(document.error()));
    auto finished = finish_document(session, *document);
    if (!finished) return std::unexpected(finished.error());
    return Conversion{kind, std::move(*finished)};
  } catch (...) {
    return std::unexpected(Error::cannot_use(fmt::format("{}: the file could not be read", name)));
  }
}

std::expected<SharedFile, Error> create_blank(Session& session, std::uint64_t count, double width,
                                              double height) {
  auto document = create::blank_document(count, width, height);
  if (!document) return std::unexpected(create_error(document.error()));
  return finish_document(session, *document);
}

std::expected<SharedFile, Error> create_from_text(Session& session, std::string_view title,
                                                  std::string_view text) {
  auto document = create::text_document(title, text, kTextPageWidth, kTextPageHeight, kTextFontSize);
  if (!document) return std::unexpected(create_error(document.error()));
  return finish_document(session, *document);
}

std::expected<SharedFile, Error> create_from_images(Session& session, const std::vector<ImageInput>& images,
                                                    std::optional<double> dpi) {
  std::vector<create::ImageFile> files;
  files.reserve(images.size());
  for (const ImageInput& image : images) files.push_back({image.name, view_of(image.bytes)});
  auto document = create::images_to_pdf(files, dpi);
  if (!document) return std::unexpected(create_error(document.error()));
  return finish_document(session, *document);
}

// ---- Combining ----

std::expected<CombineOutput, Error> combine(Session& session, const std::vector<CombineInput>& inputs,
                                            const std::vector<std::uint64_t>& groups,
                                            FieldConflicts conflicts) {
  // One opened document per file: an input whose group was seen before is
  // bound to the document of that group's first input. A deque keeps the
  // documents in place while more are opened.
  std::deque<cos::Document> opened;
  std::unordered_map<std::uint64_t, std::size_t> group_document;
  std::vector<std::size_t> document_of;
  document_of.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const bool grouped = i < groups.size();
    if (grouped) {
      if (auto seen = group_document.find(groups[i]); seen != group_document.end()) {
        document_of.push_back(seen->second);
        continue;
      }
    }
    auto document = open_source_pdf(inputs[i].name, inputs[i].bytes);
    if (!document) return std::unexpected(document.error());
    opened.push_back(std::move(*document));
    document_of.push_back(opened.size() - 1);
    if (grouped) group_document.emplace(groups[i], opened.size() - 1);
  }

  std::vector<organize::GroupedSource> sources;
  sources.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const cos::Document& document = opened[document_of[i]];
    auto pages = input_pages(inputs[i].name, inputs[i].pages, document);
    if (!pages) return std::unexpected(pages.error());
    sources.push_back({inputs[i].name, &document, document_of[i], std::move(*pages)});
  }
  return finish_combined(session, organize::combine_grouped(sources, conflicts == FieldConflicts::Merge));
}

std::expected<CombineOutput, Error> combine_ungrouped(Session& session,
                                                      const std::vector<CombineInput>& inputs,
                                                      FieldConflicts conflicts) {
  std::deque<cos::Document> opened;
  for (const CombineInput& input : inputs) {
    auto document = open_source_pdf(input.name, input.bytes);
    if (!document) return std::unexpected(document.error());
    opened.push_back(std::move(*document));
  }
  std::vector<organize::CombineSource> sources;
  sources.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto pages = input_pages(inputs[i].name, inputs[i].pages, opened[i]);
    if (!pages) return std::unexpected(pages.error());
    sources.push_back({inputs[i].name, &opened[i], std::move(*pages)});
  }
  return finish_combined(session, organize::combine(sources, conflicts == FieldConflicts::Merge));
}

std::expected<SharedFile, Error> combine_cli(Session& session, const std::vector<CliCombineInput>& inputs) {
  std::deque<cos::Document> opened;
  // Inputs that share their bytes (a file named more than once) are opened
  // once; each is still a source of its own, copied in full.
  std::unordered_map<const void*, const cos::Document*> opened_bytes;
  std::vector<std::pair<std::string, const cos::Document*>> sources;
  sources.reserve(inputs.size());
  for (const CliCombineInput& input : inputs) {
    if (input.bytes) {
      if (const auto seen = opened_bytes.find(input.bytes.get()); seen != opened_bytes.end()) {
        sources.emplace_back(input.name, seen->second);
        continue;
      }
    }
    auto document = open_source_pdf(input.name, input.bytes);
    if (!document) return std::unexpected(document.error());
    opened.push_back(std::move(*document));
    if (input.bytes) opened_bytes.emplace(input.bytes.get(), &opened.back());
    sources.emplace_back(input.name, &opened.back());
  }
  auto combined = finish_combined(session, organize::combine_sources(sources, false));
  if (!combined) return std::unexpected(combined.error());
  return std::move(combined->bytes);
}

std::expected<SharedFile, Error> combine_input_bytes(Session& session, std::string_view name,
                                                     const SharedFile& bytes) {
  switch (create::sniff_input_kind(name, view_of(bytes))) {
    case create::InputKind::Pdf:
      return bytes;
    case create::InputKind::None:
      // A damaged PDF goes to the reader, which says what is wrong with it.
      if (ends_with_pdf(name)) return bytes;
      break;
    case create::InputKind::Image:
    case create::InputKind::Text:
      break;
  }
  auto converted = convert_to_pdf(session, name, bytes);
  if (!converted) return std::unexpected(converted.error());
  return std::move(converted->bytes);
}

// ---- Splitting and extracting ----

// One part of a split, from the source's page list read once for all parts.
std::expected<SharedFile, Error> open_part(Session& session, const cos::Document& source,
                                           const std::vector<organize::PageRef>& source_pages,
                                           std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint64_t> pages;
  pages.reserve(end > first ? end - first : 0);
  for (std::uint64_t page = first; page < end; ++page) pages.push_back(page);
  auto part = organize::extract_pages(source, source_pages, pages);
  if (!part) return std::unexpected(organize_error(part.error()));
  return finish_document(session, *part);
}

std::expected<std::vector<SplitPart>, Error> split(Session& session, std::uint64_t id,
                                                   const organize::SplitPlan& plan) {
  auto model = editable_model(session, id);
  if (!model) return std::unexpected(model.error());
  auto source_pages = organize::pages(**model);
  if (!source_pages) return std::unexpected(organize_error(source_pages.error()));
  std::vector<SplitPart> parts;
  for (const auto& [first, end] : organize::split_ranges(source_pages->size(), plan)) {
    auto bytes = open_part(session, **model, *source_pages, first, end);
    if (!bytes) return std::unexpected(bytes.error());
    parts.push_back({first, end, std::move(*bytes)});
  }
  return parts;
}

std::expected<std::vector<SplitPart>, Error> split_by_size(Session& session, std::uint64_t id,
                                                           std::uint64_t byte_limit) {
  auto model = editable_model(session, id);
  if (!model) return std::unexpected(model.error());
  auto count = organize::page_count(**model);
  if (!count) return std::unexpected(organize_error(count.error()));

  // Each page is measured as a one-page file of its own; a part grows while
  // the sum of its pages' sizes stays within the limit.
  organize::SplitBefore plan;
  std::uint64_t sum = 0;
  for (std::size_t page = 0; page < *count; ++page) {
    auto single = organize::extract_pages(**model, {page});
    if (!single) return std::unexpected(organize_error(single.error()));
    auto bytes = serialize_document(session.clock, *single);
    if (!bytes) return std::unexpected(bytes.error());
    const std::uint64_t size = (*bytes)->size();
    if (sum != 0 && (sum > byte_limit || size > byte_limit - sum)) {
      plan.pages.push_back(page);
      sum = 0;
    }
    sum = size > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                 : sum + size;
  }
  return split(session, id, plan);
}

std::vector<std::pair<std::uint64_t, std::string>> split_points_by_bookmarks(Session& session,
                                                                             std::uint64_t id) {
  std::vector<std::pair<std::uint64_t, std::string>> points;
  const OpenDocument* document = session.find(id);
  if (!document) return points;
  if (document->object_model) {
    const organize::outline::FlatOutline outline = organize::outline::flatten_outline(
        *document->object_model, 0, 0, std::numeric_limits<std::size_t>::max());
    for (const organize::outline::FlatBookmark& bookmark : outline.bookmarks) {
      if (bookmark.page && !bookmark.title.empty()) points.emplace_back(*bookmark.page, bookmark.title);
    }
  } else {
    for (const auto& bookmark : document->report().outline) {
      if (bookmark.page && !bookmark.title.empty()) points.emplace_back(*bookmark.page, bookmark.title);
    }
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               points.end());
  return points;
}

std::expected<SharedFile, Error> extract_pages(Session& session, std::uint64_t id,
                                               const std::vector<std::uint64_t>& pages) {
  auto model = editable_model(session, id);
  if (!model) return std::unexpected(model.error());
  auto extracted = organize::extract_pages(**model, pages);
  if (!extracted) return std::unexpected(organize_error(extracted.error()));
  return finish_document(session, *extracted);
}

}  // namespace vexa::engine::files
