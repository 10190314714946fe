/*
 * Turns the file specification of a link into an absolute path and reads the PDF file found there.
 * linked_file_check works on the text and decides which path is meant; open_link_target then takes
 * a path, and read_link_target a descriptor that is already open. Both end in read_open_link,
 * which repeats the file tests on the descriptor itself. Each refusal is a LinkedFileError, whose
 * text() gives the message.
 */
#include "engine/review/link_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "cos/file_bytes.hpp"
#include "cos/utf8.hpp"

namespace vexa::engine::review {

namespace {

// Control characters, white space other than the space, and invisible
// formatting or direction marks: what could make a specification read as
// another path than the one shown.
bool hidden_in_specification(char32_t c) {
  // The ordinary space is let through first, because the white space test below would refuse names
  // such as "my file.pdf".
  if (c == U' ') return false;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || cos::is_white_space(c)) return true;
  // Direction marks matter because they can change the order in which a name is displayed: after
  // U+202E the characters that follow are shown right to left.
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the text starts with a URL scheme: a letter, then letters,
// digits, "+", "-" or ".", then a colon at byte 2 or later (a drive letter
// is not a scheme).
bool names_url_scheme(std::string_view text) {
  // Just the first colon counts. "mailto:x" has it at byte 6 and is a scheme, "C:/a.pdf" has it at
  // byte 1 and is not, and "a/b:c" fails on the slash before it.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || !ascii_letter(text[0])) return false;
  for (const char c : text.substr(0, colon)) {
    if (!ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The bytes of an open file that passed the name test.
std::expected<SharedFile, LinkedFileError> read_open_link(int fd) {
  struct stat st {};
  // fstat describes the file that the descriptor refers to, so the answer holds even if the path
  // names another file by now.
  if (::fstat(fd, &st) != 0) return std::unexpected(LinkedFileError::unreadable(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(LinkedFileError::of(LinkedFileError::Kind::NotRegularFile));
  // A file of exactly the limit is accepted. The same limit goes to the read, as the size may
  // change after this test.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxLinkedFileBytes)
    return std::unexpected(LinkedFileError::of(LinkedFileError::Kind::TooLarge));
  auto bytes = cos::read_file_bytes(fd, kMaxLinkedFileBytes);
  if (!bytes) {
    // A file that grew past the limit while it was read.
    if (bytes.error().kind == cos::FileReadError::Kind::TooLarge)
      return std::unexpected(LinkedFileError::of(LinkedFileError::Kind::TooLarge));
    return std::unexpected(LinkedFileError::unreadable(bytes.error().os_error));
  }
  return std::move(*bytes);
}

}  // namespace

std::string LinkedFileError::text() const {
  switch (kind) {
    case Kind::Empty: return "the file specification is empty";
    case Kind::TooLong: return "the file specification is too long";
    case Kind::HiddenCharacters: return "the file specification contains hidden or control characters";
    case Kind::NotLocal:
      return fmt::format("only local document paths are supported: {}", annot::link_check::error_text(reason));
    case Kind::RelativeWithoutSource: return "a relative link needs a source document path";
    case Kind::NotPdf: return "the linked file is not a .pdf file";
    case Kind::NotRegularFile: return "the linked path is not a regular file";
    case Kind::TooLarge: return "the linked file is too large to open";
    case Kind::Unreadable: return fmt::format("the linked file couldn't be read: {}", std::strerror(system_error));
  }
  // Reached just for a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new Kind has no message.
  return "the linked file couldn't be read";
}

std::expected<std::filesystem::path, LinkedFileError> linked_file_check(
    const std::optional<std::filesystem::path>& source, std::string_view specification) {
  using Kind = LinkedFileError::Kind;
  using annot::link_check::LinkError;
  // Trimming serves this test alone; the later steps get the specification as it was given. A long
  // run of spaces is reported as empty, not as too long.
  if (cos::trim_white_space(specification).empty()) return std::unexpected(LinkedFileError::of(Kind::Empty));
  // The length is in bytes, not characters, and is tested before the walk over the code points so
  // that the walk is bounded.
  if (specification.size() > kMaxLinkSpecificationBytes)
    return std::unexpected(LinkedFileError::of(Kind::TooLong));
  bool hidden = false;
  cos::for_each_code_point(specification, [&](char32_t c) { hidden = hidden || hidden_in_specification(c); });
  if (hidden) return std::unexpected(LinkedFileError::of(Kind::HiddenCharacters));
  if (names_url_scheme(specification)) return std::unexpected(LinkedFileError::not_local(LinkError::NotFilePath));

  std::optional<std::string> base;
  // The base is the path of the linking document itself, not its folder, made absolute and free of
  // "." and ".." parts. Without a source it stays unset, and a relative specification can't be
  // resolved.
  if (source && !source->empty()) base = std::filesystem::absolute(*source).lexically_normal().string();
  auto checked = annot::link_check::check_link(specification, base);
  if (checked && checked->starts_with('/')) return std::filesystem::path(*checked);
  // Errors other than InvalidPath are passed on as they are. InvalidPath waits, because the lines
  // below also give it for a result that is not absolute although there was a base.
  if (!checked && checked.error() != LinkError::InvalidPath)
    return std::unexpected(LinkedFileError::not_local(checked.error()));
  if (base && base->starts_with('/')) return std::unexpected(LinkedFileError::not_local(LinkError::InvalidPath));
  // Here there is no absolute base, so a specification that passed the check but is still relative
  // lacks just a source document.
  if (checked) return std::unexpected(LinkedFileError::of(Kind::RelativeWithoutSource));
  return std::unexpected(LinkedFileError::not_local(LinkError::InvalidPath));
}

bool names_pdf_file(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return false;
  const auto dot = name.rfind('.');
  // The last dot decides: "a.pdf" has it at 1 with three bytes after it and goes on, "a.pdf.txt"
  // is judged by "txt", and ".pdf" is refused because its dot is at 0.
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return extension == "pdf";
}

std::expected<SharedFile, LinkedFileError> read_link_target(int fd, const std::filesystem::path& path) {
  // The path is used for the name test alone; the bytes come from the descriptor.
  if (!names_pdf_file(path)) return std::unexpected(LinkedFileError::of(LinkedFileError::Kind::NotPdf));
  return read_open_link(fd);
}

std::expected<SharedFile, LinkedFileError> open_link_target(const std::filesystem::path& path) {
  using Kind = LinkedFileError::Kind;
  if (!names_pdf_file(path)) return std::unexpected(LinkedFileError::of(Kind::NotPdf));
  struct stat st {};
  // Testing before the open keeps pipes and devices from being opened at all, as opening one can
  // block or have effects of its own.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(LinkedFileError::unreadable(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(LinkedFileError::of(Kind::NotRegularFile));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxLinkedFileBytes)
    return std::unexpected(LinkedFileError::of(Kind::TooLarge));
  // Non-blocking, so that a file swapped for a pipe after the test above
  // can't hold the open; the read below is a regular file's.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(LinkedFileError::unreadable(errno));
  // F_SETFL replaces the status flags, so the current ones are read first and one bit is taken
  // out.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // An error already carries its system number here, so the close that follows can't change what
  // is reported.
  auto bytes = read_open_link(fd);
  ::close(fd);
  return bytes;
}

}  // namespace vexa::engine::review
