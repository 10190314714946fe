// Fill & Sign: typing text or today's date, placing a check, cross, dot or
// line, or placing a signature or initials (typed in the script face, or a
// picture from a PNG or JPEG file) at a point of a page. Every item is an
// ordinary comment added by one undoable edit.
//
// `at` is a tool coordinate (see coordinates.hpp): the top-left corner of
// typed text as the page is displayed, the centre of a mark, the left edge
// of a signature, vertically centred on it.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "annot/create.hpp"
#include "annot/geometry.hpp"
#include "annot/kinds.hpp"
#include "automation/coordinates.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"

namespace vexa::automation::comments {

// ---- Tool ----

// `doc`, `page`, `at`, `type` and the type's own arguments; answers the
// document state with its warnings.
JsonAnswer fill_sign_add(engine::Session& session, const nlohmann::json& args);

// ---- Sizes ----

// Marks: a square of this side, and a line this long and this thick.
inline constexpr double MARK_SIDE = 12;
inline constexpr double LINE_LENGTH = 36;
inline constexpr double LINE_THICKNESS = 4;
// Typed text and dates.
inline constexpr double DEFAULT_TEXT_SIZE = 10;
inline constexpr double MIN_TEXT_SIZE = 4;
inline constexpr double MAX_TEXT_SIZE = 300;
inline constexpr double MAX_BORDER = 12;
inline constexpr double MIN_TEXT_WIDTH = 20;
// Typed signatures and initials are this tall (pictures are fitted by the
// engine's placement).
inline constexpr double SIGNATURE_HEIGHT = 32;
inline constexpr double INITIALS_HEIGHT = 24;
// Picture files and photos: at most this many bytes (the engine's loaders
// hold the other limits).
inline constexpr std::uint64_t MAX_PICTURE_BYTES = 4 * 1024 * 1024;

// ---- Pieces ----

// The user-space box of a mark centred on a user-space point; a line lies
// across the page as it is displayed.
annot::Rect mark_box(annot::SignMark mark, const annot::Point& centre, int rotation);


// The message refusing a character that neither signature face draws.
std::string undrawable_message(char32_t c, std::string_view type);

// The pixel size of a PNG or JPEG file, read from its header; none when the
// header does not give one.
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
std::optional<PixelSize> png_size(std::string_view bytes);
std::optional<PixelSize> jpeg_size(std::string_view bytes);

}  // namespace vexa::automation::comments
