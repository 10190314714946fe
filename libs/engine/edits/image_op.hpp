// One edit of an image placement of a page, as the session's image edit
// carries it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "edit/images/images.hpp"
#include "render/session.hpp"

namespace vexa::engine {

struct ImageOp {
  // The new full placement rectangle.
  struct Move {
    edit::Rect rect{0, 0, 0, 0};
  };
  // Clockwise quarter turns about the visible centre.
  struct Rotate {
    std::uint32_t quarter_turns = 1;
  };
  // Clockwise degrees about the visible centre.
  struct RotateBy {
    double degrees = 0;
  };
  // Left/right when horizontal, else top/bottom, about the visible centre.
  struct Flip {
    bool horizontal = true;
  };
  // The part of the image to keep.
  struct Crop {
    edit::Rect rect{0, 0, 0, 0};
  };
  // A picture file drawn in the image's place.
  struct Replace {
    std::string name;
    render::SharedFile data;
  };
  struct Delete {};
  // A matrix applied after the current placement.
  struct Transform {
    edit::Matrix matrix = edit::kIdentity;
  };
  enum class Arrangement : std::uint8_t {
    BringToFront = 0,
    SendToBack = 1,
    BringForward = 2,
    SendBackward = 3
  };
  struct Arrange {
    Arrangement which = Arrangement::BringToFront;
  };
  struct RemoveCrop {};

  std::variant<Move, Rotate, RotateBy, Flip, Crop, Replace, Delete, Transform, Arrange, RemoveCrop> value;
};

// The undo label of the edit ("Move image", "Bring to front", ...).
std::string_view image_op_label(const ImageOp& op);

}  // namespace vexa::engine
