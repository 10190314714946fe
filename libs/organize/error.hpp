// The error of every page organisation operation. Every text the module
// shows for it is in error.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "cos/error.hpp"

namespace vexa::organize {

class Error {
 public:
  enum class Kind : std::uint8_t { NoPageTree, PageDoesNotExist, MustKeepOnePage, BadBox, Other, Cos };

  static Error no_page_tree() { return Error(Kind::NoPageTree); }
  // `index` is 0-based; the text shows it 1-based.
  static Error page_does_not_exist(std::uint64_t index) {
    Error e(Kind::PageDoesNotExist);
    e.index_ = index;
    return e;
  }
  static Error must_keep_one_page() { return Error(Kind::MustKeepOnePage); }
  static Error bad_box(std::string text) {
    Error e(Kind::BadBox);
    e.text_ = std::move(text);
    return e;
  }
  static Error other(std::string text) {
    Error e(Kind::Other);
    e.text_ = std::move(text);
    return e;
  }
  static Error cos(cos::Error error) {
    Error e(Kind::Cos);
    e.cos_ = std::move(error);
    return e;
  }

  Kind kind() const { return kind_; }
  std::uint64_t index() const { return index_; }
  const std::string& text() const { return text_; }
  const cos::Error& cos_error() const { return cos_; }

  // The error's display text.
  std::string fmt() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint64_t index_ = 0;
  std::string text_;
  cos::Error cos_;
};

}  // namespace vexa::organize
