// The error of every annotation operation. Every text the module shows for
// it is in error.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "cos/error.hpp"

namespace vexa::annot {

class Error {
 public:
  enum class Kind : std::uint8_t {
    NoPageTree,
    PageMissing,
    CommentMissing,
    Invalid,
    CannotRestyle,
    Kept,
    NotA3DModel,
    ModelTooLarge,
    Cos,
  };

  static Error no_page_tree() { return Error(Kind::NoPageTree); }
  // `page` is 0-based; the text shows it 1-based.
  static Error page_missing(std::uint64_t page) { return Error(Kind::PageMissing, page); }
  // Both 0-based; the text shows the comment first, both 1-based.
  static Error comment_missing(std::uint64_t page, std::uint64_t comment) {
    return Error(Kind::CommentMissing, page, comment);
  }
  // A finished message of the operation, shown as it stands.
  static Error invalid(std::string message) { return Error(Kind::Invalid, 0, 0, std::move(message)); }
  // The annotation subtype, without the slash.
  static Error cannot_restyle(std::string subtype) {
    return Error(Kind::CannotRestyle, 0, 0, std::move(subtype));
  }
  static Error kept(std::string message) { return Error(Kind::Kept, 0, 0, std::move(message)); }
  static Error not_a_3d_model() { return Error(Kind::NotA3DModel); }
  static Error model_too_large(std::uint64_t size, std::uint64_t largest) {
    return Error(Kind::ModelTooLarge, size, largest);
  }
  static Error cos(cos::Error error) {
    Error e(Kind::Cos);
    e.cos_ = std::move(error);
    return e;
  }

  Kind kind() const { return kind_; }
  // PageMissing and CommentMissing: the page; ModelTooLarge: the size.
  std::uint64_t first() const { return first_; }
  // CommentMissing: the comment index; ModelTooLarge: the largest size.
  std::uint64_t second() const { return second_; }
  const std::string& text() const { return text_; }
  const cos::Error& cos_error() const { return cos_; }

  // The error's display text.
  std::string fmt() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind, std::uint64_t first = 0, std::uint64_t second = 0, std::string text = {})
      : kind_(kind), first_(first), second_(second), text_(std::move(text)) {}

  Kind kind_;
  std::uint64_t first_ = 0;
  std::uint64_t second_ = 0;
  std::string text_;
  cos::Error cos_;
};

}  // namespace vexa::annot
