// The export tools: pages rendered as PNG, JPEG or TIFF files into a folder,
// every image the pages draw written into a folder, and the reading-order
// text of pages written to one file. They work on a detached snapshot of the
// open document (unsaved edits included) and never change it.
//
// Folder exports never replace a file that is already there unless the call
// passes `overwrite: true`; a name the export itself writes twice (a page
// listed twice) is its own to replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/handler.hpp"
#include "engine/export/export_jobs.hpp"
#include "engine/session.hpp"

namespace vexa::automation::documents {

// `doc`, `pages` (default all), `folder`, `dpi` (default 150), `quality`
// (default 85, limited to 1..100), `format` ("png", "jpg", "jpeg", "tif",
// "tiff"; default "png"), `overwrite`. Answers `count`, `files` and, when a
// page was rendered below the requested resolution, `lower_dpi`.
JsonAnswer doc_export_images(engine::Session& session, const nlohmann::json& args);

// `doc`, `pages`, `folder`, `min_size` (pixels of the shorter side; below 1
// is 0), `overwrite`. Answers `count`, `files` ({height, page, path, width})
// and `skipped` ({object, page, reason}).
JsonAnswer doc_export_all_images(engine::Session& session, const nlohmann::json& args);

// `doc`, `pages`, `path`. Answers `bytes`, `pages` and `path`.
JsonAnswer doc_export_text(engine::Session& session, const nlohmann::json& args);

// Renders the listed pages of a snapshot and hands each page's file bytes,
// strictly in list order, to `write` (which answers an error text or
// nothing). With more than one worker the pages are rendered on that many
// short-lived threads, each with its own renderer, at most `workers` pages
// ahead of the writer; the calling thread alone writes. The first failure in
// list order ends the export; pages after it are not written.
struct PageImageJob {
  engine::JobSnapshot snapshot;
  std::vector<std::uint64_t> pages;
  double dpi = 150;
  engine::export_::ImageFormat format = engine::export_::ImageFormat::Png;
  std::uint8_t quality = 85;
};
using PageWriter = std::function<std::optional<std::string>(std::size_t position, std::uint64_t page,
                                                            std::span<const std::uint8_t> bytes)>;
std::optional<std::string> export_workers(const PageImageJob& job, std::size_t workers,
                                          const PageWriter& write);

}  // namespace vexa::automation::documents
