// 3-D model annotations: a U3D or PRC model placed on a page with a poster,
// the picture readers show (and print) until the model is activated.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "annot/create.hpp"
#include "annot/error.hpp"
#include "annot/geometry.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// The largest model accepted, in bytes (256 MiB).
inline constexpr std::uint64_t kMaxModelBytes = 268'435'456;

// The format a model's first bytes name.
enum class ModelFormat : std::uint8_t { U3D, PRC };

// What the poster is.
enum class PosterKind : std::uint8_t {
  PdfPage = 0,  // a page of a PDF file, added as a form XObject
  Image = 1,    // an image XObject
  None = 2,     // a grey placeholder captioned "3D model"
};

// When readers activate the model: /XA, /PO or /PV in the /3DA dictionary.
enum class Activation3d : std::uint8_t { Click = 0, PageOpen = 1, PageVisible = 2 };

inline constexpr std::string_view kModelRectMessage =
    "invalid rectangle for the 3D model (each side at least 1 pt)";
inline constexpr std::string_view kPosterOutsideMessage =
    "the poster must fit inside the 3D model's rectangle";
inline constexpr std::string_view kPosterNoSizeMessage = "the poster picture has no size";

struct Model3dRequest {
  std::uint64_t page = 0;  // 0-based
  // User space; the corners may come in either order.
  Rect rect{};
  // The model file; the 3-D stream holds exactly these bytes.
  cos::SharedBuffer model;
  // Written as /Contents when not empty.
  std::string description;
  Activation3d activation = Activation3d::Click;
  PosterKind poster_kind = PosterKind::None;
  // The picture already stored in the document (PdfPage and Image).
  cos::ObjectId poster{};
  // The picture's own width and height (PdfPage).
  Size poster_size{};
  // Where the picture is drawn, in user space (PdfPage and Image).
  Rect poster_rect{};
};

// The model's format from its first bytes: "U3D" and a zero byte, or "PRC".
// More than kMaxModelBytes is refused before the content is looked at.
std::expected<ModelFormat, Error> check_3d_model(cos::BytesView model);

// Adds the 3-D annotation (model stream, poster appearance, annotation) to
// the page and raises the document's declared version (1.6 for U3D, 1.7
// with the Adobe extension level for PRC). Answers the new annotation's
// index in the page's /Annots. The model, page, rectangle and poster are
// checked before anything is stored.
std::expected<std::uint64_t, Error> add_3d_model(cos::Document& document, const Model3dRequest& request,
                                                 const EditStamp& stamp);

// Declares /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 1 >> >>
// in the catalog unless an ADBE extension level above 0 is already there.
std::expected<void, Error> set_extension_level(cos::Document& document);

// Whether the document's version (its header, else the catalog's /Version)
// is at least `target` (three characters, e.g. "1.6").
bool version_at_least(const cos::Document& document, std::string_view target);

}  // namespace vexa::annot
