// The services behind following a link to another PDF file: the link's
// file specification turned into an absolute local path (anything that is
// not a plain local path is refused), and that file read for opening,
// within fixed limits.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "annot/links/link_check.hpp"
#include "engine/session.hpp"

namespace vexa::engine::review {

// The longest file specification followed, and the largest linked file
// read, in bytes.
inline constexpr std::size_t kMaxLinkSpecificationBytes = 4096;
inline constexpr std::uint64_t kMaxLinkedFileBytes = std::uint64_t{1} << 30;

// Why a linked file is refused.
struct LinkedFileError {
  enum class Kind : std::uint8_t {
    Empty,
    TooLong,
    HiddenCharacters,
    NotLocal,
    RelativeWithoutSource,
    NotPdf,
    NotRegularFile,
    TooLarge,
    Unreadable,
  };
  Kind kind = Kind::Empty;
  // NotLocal: why the path is not a local one.
  annot::link_check::LinkError reason = annot::link_check::LinkError::InvalidPath;
  // Unreadable: the system's error number.
  int system_error = 0;

  static LinkedFileError of(Kind kind) { return LinkedFileError{kind, {}, 0}; }
  static LinkedFileError not_local(annot::link_check::LinkError reason) {
    return LinkedFileError{Kind::NotLocal, reason, 0};
  }
  static LinkedFileError unreadable(int error) { return LinkedFileError{Kind::Unreadable, {}, error}; }
  std::string text() const;
  friend bool operator==(const LinkedFileError&, const LinkedFileError&) = default;
};

// The absolute local path that `specification` names, resolved against the
// folder of `source` (the linking document's path) when it is relative.
std::expected<std::filesystem::path, LinkedFileError> linked_file_check(
    const std::optional<std::filesystem::path>& source, std::string_view specification);

// Whether the last component of `path` is a file name ending in ".pdf" in
// any letter case (a name that is only ".pdf" is not).
bool names_pdf_file(const std::filesystem::path& path);

// The bytes of the linked file at `path` (symbolic links followed): a .pdf
// file, regular, of at most kMaxLinkedFileBytes.
std::expected<SharedFile, LinkedFileError> open_link_target(const std::filesystem::path& path);

// The same checks and read for a file the caller has already opened for
// reading at `path` (through its own access rules); the descriptor stays
// the caller's.
std::expected<SharedFile, LinkedFileError> read_link_target(int fd, const std::filesystem::path& path);

}  // namespace vexa::engine::review
