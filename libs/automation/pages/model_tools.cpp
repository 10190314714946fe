/*
 * Checks the page, rectangle and activation of a request to place a 3-D model, then loads the
 * model and an optional poster and hands the lot to the shared edit path as one operation. The
 * model's bytes come through a bounded reader that works on an open descriptor: a few bytes to
 * test the format, then the rest into the same buffer. The edit is applied last, so a refusal at
 * an earlier step returns before the document is edited.
 */
#include "automation/pages/model_tools.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include "annot/model3d.hpp"
#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/comments/comment_args.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation {

namespace objects {

namespace {

// `error` is an errno value; the generic category gives it the form the path-failure helper takes.
ToolError read_failure(std::string_view shown, int error) {
  return args::path_failure(std::filesystem::path(shown), std::error_code(error, std::generic_category()));
}

// Reads into `bytes` until it holds `want` bytes or the file ends.
std::expected<void, ToolError> read_up_to(int fd, std::vector<std::uint8_t>& bytes, std::size_t want,
                                          std::string_view shown) {
  // `want` is a total, not an amount to add, so a second call with a larger value carries on after
  // the bytes already held.
  while (bytes.size() < want) {
    const std::size_t before = bytes.size();
    // Fills spare capacity when that exceeds 64 KiB, but never goes past `want`: with 4 bytes
    // held, room for 1,000,001 and a far larger `want`, the chunk is 999,997; with no spare room
    // it is 65,536.
    const std::size_t chunk =
        std::min(want - before, std::max<std::size_t>(bytes.capacity() - before, 65536));
    bytes.resize(before + chunk);
    const ssize_t got = ::read(fd, bytes.data() + before, chunk);
    if (got < 0) {
      // Drops the unfilled tail, so a retry after an interrupting signal starts from the same
      // count and no zero bytes pass for file content.
      bytes.resize(before);
      if (errno == EINTR) continue;
      return std::unexpected(read_failure(shown, errno));
    }
    bytes.resize(before + static_cast<std::size_t>(got));
    // End of file counts as success even when fewer than `want` bytes are held; the caller has to
    // judge the length or content itself.
    if (got == 0) break;
  }
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ToolError> model_3d(int fd, std::string_view shown) {
  struct stat info {};
  // Input that is not a regular file, or whose fstat fails, skips this test and is held to the
  // limit by the bounded read further down.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) > kMaxModelBytes) {
    return std::unexpected(ToolError::failed_owned(
        fmt::format("the 3D model is {} bytes; the largest accepted is {}", info.st_size, kMaxModelBytes)));
  }
  std::vector<std::uint8_t> bytes;
  // A regular file's size is known: the buffer grows once.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
  // Four bytes are enough for the signature test, so a file of another format is refused before
  // its bulk is loaded.
  if (auto read = read_up_to(fd, bytes, 4, shown); !read) return std::unexpected(read.error());
  if (!annot::check_3d_model(bytes))
    return std::unexpected(ToolError::failed_owned(annot::Error::not_a_3d_model().fmt()));
  if (auto read = read_up_to(fd, bytes, kMaxModelBytes + 1, shown); !read)
    return std::unexpected(read.error());
  // The one extra byte requested tells a full-size model from an oversized one: 268,435,456 bytes
  // pass, 268,435,457 are refused.
  if (bytes.size() > kMaxModelBytes) {
    return std::unexpected(ToolError::failed_owned(
        fmt::format("the 3D model is more than {} bytes, the largest accepted", kMaxModelBytes)));
  }
  return bytes;
}

}  // namespace objects

namespace model_tools {

namespace {

// Side limits in points, both inclusive. The error text in model_add formats the maximum but
// spells out the minimum, so a change here must be made there too.
constexpr double kMinSide = 1;
constexpr double kMaxSide = 14400;

// Matching is exact and case-sensitive. An unknown word gives an empty result, which model_add
// reports as an error instead of falling back to the default.
std::optional<annot::Activation3d> activation_of(std::string_view word) {
  if (word == "click") return annot::Activation3d::Click;
  if (word == "page_open") return annot::Activation3d::PageOpen;
  if (word == "page_visible") return annot::Activation3d::PageVisible;
  return std::nullopt;
}

}  // namespace

JsonAnswer model_add(engine::Session& session, const nlohmann::json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const auto& infos = (*document)->pages();
  // The index is zero-based and the message adds one back: index 5 in a five-page document is
  // reported as page 6.
  if (*page >= infos.size())
    return std::unexpected(ToolError::invalid(fmt::format("page {} does not exist", *page + 1)));
  const render::PageInfo info = infos[*page];

  auto rect = args::rect(args);
  if (!rect) return std::unexpected(rect.error());
  if (!*rect) return std::unexpected(args::missing("rect"));
  const auto& box = **rect;
  // Absolute differences let the corners come in either order: [300, 400, 100, 150] measures 200
  // by 250.
  const double width = std::fabs(box[2] - box[0]);
  const double height = std::fabs(box[3] - box[1]);
  // The test is written as a negated acceptance because comparisons with NaN are false, so a NaN
  // side is refused as well.
  if (!(width >= kMinSide && width <= kMaxSide && height >= kMinSide && height <= kMaxSide)) {
    return std::unexpected(ToolError::invalid(fmt::format(
        "rect must be [x0, y0, x1, y1] with each side at least 1 pt and at most {} pt", kMaxSide)));
  }

  auto activation_word = args::opt_str(args, "activation");
  if (!activation_word) return std::unexpected(activation_word.error());
  annot::Activation3d activation = annot::Activation3d::Click;
  if (*activation_word) {
    const auto chosen = activation_of(**activation_word);
    if (!chosen)
      return std::unexpected(ToolError::invalid("activation must be one of: click, page_open, page_visible"));
    activation = *chosen;
  }

  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto input = access::open_input(PathPolicy::of(session), *path);
  if (!input) return std::unexpected(input.error());
  // Reads through the descriptor already opened under the session's path policy; the path is not
  // opened a second time.
  auto model = objects::model_3d(input->fd.get(), *path);
  if (!model) return std::unexpected(model.error());

  auto name = args::opt_str(args, "name");
  if (!name) return std::unexpected(name.error());
  std::string description =
      *name ? std::string(**name) : assemble::name_stem(assemble::file_name_of(input->path));

  auto poster_path = args::opt_str(args, "poster");
  if (!poster_path) return std::unexpected(poster_path.error());
  std::optional<assemble::InputFile> poster_file;
  if (*poster_path) {
    auto read = assemble::read_input_file(session, **poster_path);
    if (!read) return std::unexpected(read.error());
    poster_file = std::move(*read);
  }
  auto poster_page = args::opt_int(args, "poster_page");
  if (!poster_page) return std::unexpected(poster_page.error());
  // Turns a 1-based page into an index: 3 becomes 2, while an absent, zero or negative value gives
  // 0. Testing for more than 1 before the cast keeps a negative number from wrapping to a huge
  // index. The result is used only when a poster was given.
  const std::uint64_t poster_index =
      *poster_page && **poster_page > 1 ? static_cast<std::uint64_t>(**poster_page - 1) : 0;

  engine::EditOp::Add3dModel op;
  op.page = *page;
  op.rect = coords::rect_to_user(info, box);
  op.model = cos::ByteBuffer::adopt(std::move(*model));
  op.name = std::move(description);
  op.activation = activation;
  if (poster_file) {
    op.poster = engine::PictureSource{assemble::file_name_of(poster_file->path),
                                      std::move(poster_file->bytes), poster_index};
  }
  return documents::apply_edit_tool(session, args, std::move(op));
}

}  // namespace model_tools
}  // namespace vexa::automation
