// What the FDF reader hands the import besides field records: the comment
// subtypes FDF carries and one /Annots entry of an FDF file as read for
// import. Also the limits of FDF writing and reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "xfdf/common.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {

// ---- Limits of one FDF export ----
inline constexpr std::uint64_t FDF_VALUE_LIMIT = 100'000;
inline constexpr std::uint64_t FDF_DATA_LIMIT = 64ull << 20;  // data units, see fdf.cpp
inline constexpr std::size_t FDF_OBJECT_LIMIT = 100'000;      // objects after object 1
inline constexpr std::size_t FDF_COMMENT_LIMIT = 100'000;
inline constexpr std::size_t FDF_NESTING_LIMIT = 64;           // deepest copied value
inline constexpr std::size_t FDF_TYPE_REFERENCE_LIMIT = 64;    // references followed for one /Type
inline constexpr std::size_t FDF_FILE_NAME_LIMIT = 8'388'608;  // bytes

// ---- Limits of reading one FDF file ----
inline constexpr std::uint64_t READ_VALUE_LIMIT = 1'000'000;
inline constexpr std::uint64_t READ_TEXT_LIMIT = 64ull << 20;
inline constexpr std::size_t FDF_FIELD_LEVELS = 32;  // levels of /Kids read below the top
inline constexpr std::size_t FDF_VALUE_DEPTH = 16;   // deeper values read as null
inline constexpr std::uint64_t FDF_DECODE_LIMIT = 1ull << 30;
static_assert(ReadBudget{}.values_left == READ_VALUE_LIMIT &&
              ReadBudget{}.text_bytes_left == READ_TEXT_LIMIT);

// The entry of an FDF comment that names its page (0-based).
inline constexpr std::string_view FDF_PAGE_KEY = "Page";

// Whether FDF export writes, and FDF import accepts, comments of this
// /Subtype: the 17 subtypes that travel as XFDF too (comment_vocabulary.hpp).
bool is_fdf_comment_subtype(std::string_view subtype);

// Whether an FDF comment read for import keeps an entry under this key:
// the entries that describe how a comment looks and what it says, /Page,
// and the system's own private entries (keys "SV...", kept when their
// values are plain). Actions (/A, /AA), stream data, links into the file
// and anything unknown are left behind. The placement of every imported
// comment keeps the same entries (annotation_keys.hpp).
bool is_imported_annotation_key(std::string_view key);

// One entry of an FDF file's /Annots as read for import.
struct FdfAnnotation {
  // The entry's dictionary with every reference resolved, without /IRT
  // and /Popup, holding only the entries is_imported_annotation_key keeps.
  cos::Dictionary dictionary;
  // /IRT exactly as written (usually a reference into the FDF file).
  std::optional<cos::Object> in_reply_to;
  // /Popup resolved to a dictionary, whose own entries stay unresolved.
  std::optional<cos::Dictionary> popup;
  // The entry's object id when the array element is a reference.
  std::optional<cos::ObjectId> id;
};

// The records of the FDF dictionary's /Fields, read with read_fdf_fields
// from the top; none when /Fields is no array.
Result<std::vector<DataField>> read_fdf_records(const cos::Document& fdf, const cos::Dictionary& root,
                                                ReadBudget& budget);

// Reads one element of the FDF dictionary's /Annots; none when it is no
// dictionary. Fails with the read budget's error.
Result<std::optional<FdfAnnotation>> read_fdf_annotation(const cos::Document& fdf, const cos::Object& element,
                                                         ReadBudget& budget);

// The error of every reader whose budget ran out.
ExchangeError read_budget_error();

}  // namespace vexa::xfdf
