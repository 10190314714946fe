// The routines the edit dispatcher's arms share: opening another PDF given
// as bytes, page index lists and file names shown in labels.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "engine/session.hpp"

namespace vexa::engine {

// The decode limit of a PDF given to an operation as bytes.
inline constexpr std::uint64_t kSourceDecodeLimit = 1ull << 30;

// The bytes opened with the object layer; a reader failure is the layer's
// text, a fault inside the reader "the file could not be read".
std::expected<cos::Document, SourceError> open_cos_file(const SharedFile& bytes);
// open_cos_file, a failure shown as "couldn't use {name}: {reason}".
std::expected<cos::Document, Error> open_source_pdf(std::string_view name, const SharedFile& bytes);

// 0, 1, ..., count - 1.
std::vector<std::uint64_t> all_page_indexes(std::uint64_t count);

// The stem of the name's last path component (report.pdf gives report); the
// whole name when it has no last component.
std::string display_file_name(std::string_view name);

}  // namespace vexa::engine
