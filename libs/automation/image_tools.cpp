/*
 * Exports one image of a page and writes it to an output file. The call's 1-based numbers become a
 * 0-based target, which the engine turns into encoded bytes and an extension; that extension then
 * completes the requested path. The file is written last, so a bad argument or a failed export
 * returns its error before any output is opened.
 */
#include "automation/image_tools.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "automation/arguments.hpp"
#include "automation/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/page_args.hpp"
#include "engine/placements.hpp"

namespace vexa::automation::image_tools {

using nlohmann::json;

namespace {

struct ImageTarget {
  // Borrowed, not owned by the target.
  engine::OpenDocument* document = nullptr;
  std::uint64_t page = 0;   // 0-based
  std::uint64_t image = 0;  // 0-based
};

// `doc`, `page` and `image`: the image number must name one of the
// placements the page draws now.
std::expected<ImageTarget, ToolError> image_arg(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto number = args::require_int(args, "image");
  if (!number) return std::unexpected(number.error());
  const std::size_t count = engine::list_page_placements(**document, *page).size();
  // With 3 images, 1 to 3 pass while 0 and 4 are refused; a page without images refuses every
  // number. The lower bound also keeps the subtraction below from wrapping 0 to a huge index.
  if (*number < 1 || static_cast<std::uint64_t>(*number) > count) {
    return std::unexpected(ToolError::invalid(
        fmt::format("image {} is out of range: page {} has {} images", *number, *page + 1, count)));
  }
  return ImageTarget{*document, *page, static_cast<std::uint64_t>(*number - 1)};
}

}  // namespace

JsonAnswer image_save(engine::Session& session, const json& args) {
  auto target = image_arg(session, args);
  if (!target) return std::unexpected(target.error());
  auto file = engine::save_image_as(*target->document, target->page, target->image);
  if (!file) return std::unexpected(ToolError::failed_owned(std::move(file.error())));

  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  std::string requested(*path);
  // "out/photo" becomes "out/photo.jpg" for JPEG data. An extension already given is kept even
  // when it differs from the data, so `format` in the answer tells the real encoding.
  if (std::filesystem::path(requested).extension().empty()) requested += fmt::format(".{}", file->extension);
  // Written through its folder, opened beneath the session's fences, so the
  // path that was checked is the one written.
  auto folder = access::open_output_folder(PathPolicy::of(session), requested, true);
  if (!folder) return std::unexpected(folder.error());
  const std::span<const std::uint8_t> bytes(file->bytes.data(), file->bytes.size());
  if (auto wrote = outputs::write_file_at(folder->folder.get(), folder->path, bytes); !wrote) {
    return std::unexpected(wrote.error());
  }
  return json{
      {"bytes", file->bytes.size()}, {"format", file->extension}, {"path", outputs::display(folder->path)}};
}

}  // namespace vexa::automation::image_tools
