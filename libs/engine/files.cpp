/*
 * Opens byte buffers in a session, and opens an earlier revision of a document by cutting its
 * bytes at that revision's end. open_revision finds the document, takes the end offsets from its
 * object model and hands the copied prefix to open_document_bytes, which turns exceptions into an
 * OpenError.
 */
#include "engine/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace vexa::engine {

std::expected<std::uint64_t, OpenError> open_document_bytes(Session& session, std::string display_name,
                                                            std::optional<std::filesystem::path> path,
                                                            SharedFile bytes) {
  std::string failure;
  try {
    return session.open_document(std::move(display_name), std::move(path), std::move(bytes));
  } catch (const std::exception& fault) {
    failure = fault.what();
  } catch (...) {
  }
  // Covers an exception outside std::exception as well as one with an empty text.
  if (failure.empty()) failure = "unknown error";
  return std::unexpected(OpenError::reading(fmt::format("reading it failed unexpectedly ({})", failure)));
}

std::vector<std::uint64_t> files::revision_ends(const OpenDocument& document) {
  if (!document.object_model) return {};
  return document.object_model->revision_ends();
}

std::expected<std::uint64_t, std::string> files::open_revision(Session& session, std::uint64_t id,
                                                               std::uint64_t number) {
  const OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(std::string("no such document"));
  const std::vector<std::uint64_t> ends = revision_ends(*document);
  // Without an object model the list is empty, so each number is refused here and object_model is
  // not null below.
  if (number == 0 || number > ends.size()) {
    return std::unexpected(fmt::format("the document has {} revision(s)", ends.size()));
  }
  // The revisions are those of the bytes the model was read from.
  const cos::ByteBuffer& source = document->object_model->source();
  const std::uint64_t end = std::min<std::uint64_t>(ends[number - 1], source.size());
  std::vector<std::uint8_t> prefix(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(end));

  // Repeated endings go too: "a.pdf.pdf" at revision 2 becomes "a (revision 2).pdf". The test is
  // case-sensitive.
  std::string stem = document->display_name;
  while (stem.ends_with(".pdf")) stem.resize(stem.size() - 4);
  std::string name = fmt::format("{} (revision {}).pdf", stem, number);
  auto opened =
      open_document_bytes(session, std::move(name), std::nullopt, cos::ByteBuffer::make(std::move(prefix)));
  if (!opened) return std::unexpected(opened.error().text());
  return *opened;
}

}  // namespace vexa::engine
