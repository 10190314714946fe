#include "open.hpp"

#include "automation/documents/documents.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

namespace vexa::cli {

std::expected<std::uint64_t, engine::OpenError> open_document(engine::Session& session,
                                                              std::string display_name,
                                                              std::optional<std::filesystem::path> path,
                                                              SharedBytes bytes) {
  return automation::documents::open_document(session, std::move(display_name), std::move(path),
                                              std::move(bytes));
}

std::string open_error_text(const engine::OpenError& error) { return error.text(); }

std::string engine_error_text(const engine::Error& error) { return error.fmt(); }

std::expected<engine::Session, Error> session_with_root(std::span<const std::string> words) {
  engine::Session session;
  std::optional<std::string> value;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--root") {
      if (i + 1 < words.size()) value = words[i + 1];
      break;
    }
  }
  if (!value) return session;

  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(*value), ec);
  if (ec) return std::unexpected(Error::message(fmt::format("--root {}: {}", *value, ec.message())));
  const bool folder = std::filesystem::is_directory(canonical, ec);
  if (ec) return std::unexpected(Error::message(fmt::format("--root {}: {}", *value, ec.message())));
  if (!folder)
    return std::unexpected(Error::message(fmt::format("--root {}: the root must be a folder", *value)));
  session.root = std::move(canonical);
  return session;
}

}  // namespace vexa::cli
