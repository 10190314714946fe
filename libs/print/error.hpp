// The error of every printing operation.
#pragma once

#include <cstdint>
#include <string>

#include "cos/error.hpp"

namespace vexa::print {

// A value built only through the static factories, since the constructor is private. Each factory
// fills the members its kind needs and leaves the others at their defaults, so read page(),
// page_count() and text() in the light of kind().
class PrintError {
 public:
  enum class Kind : std::uint8_t { NoPages, PageOutOfRange, NotAPage, Invalid, Spooler, Pdf, TooManyPages, TooManySheets };

  static PrintError no_pages() { return PrintError(Kind::NoPages); }
  // `page` as written (1-based), against `page_count`.
  static PrintError page_out_of_range(std::uint64_t page, std::uint64_t page_count) {
    PrintError e(Kind::PageOutOfRange);
    e.page_ = page;
    e.page_count_ = page_count;
    return e;
  }
  // A page list longer than `limit` entries.
  static PrintError too_many_pages(std::uint64_t limit) {
    PrintError e(Kind::TooManyPages);
    e.page_count_ = limit;
    return e;
  }
  // A job of `sheets` sheets, more than `limit`.
  static PrintError too_many_sheets(std::uint64_t sheets, std::uint64_t limit) {
    PrintError e(Kind::TooManySheets);
    e.page_ = sheets;
    e.page_count_ = limit;
    return e;
  }
  static PrintError not_a_page(std::string text) { return PrintError(Kind::NotAPage, std::move(text)); }
  static PrintError invalid(std::string text) { return PrintError(Kind::Invalid, std::move(text)); }
  static PrintError spooler(std::string text) { return PrintError(Kind::Spooler, std::move(text)); }
  static PrintError pdf(cos::Error error) {
    PrintError e(Kind::Pdf);
    e.cos_ = std::move(error);
    return e;
  }

  Kind kind() const { return kind_; }
  std::uint64_t page() const { return page_; }
  std::uint64_t page_count() const { return page_count_; }
  const std::string& text() const { return text_; }

  // The error's display text.
  std::string fmt() const;

  // Compares all members, so two PageOutOfRange errors for different pages are unequal.
  friend bool operator==(const PrintError&, const PrintError&) = default;

 private:
  explicit PrintError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  // The page asked for with PageOutOfRange, the number of sheets with TooManySheets, otherwise 0.
  std::uint64_t page_ = 0;
  // The document's page count with PageOutOfRange, the limit with TooManyPages and TooManySheets,
  // otherwise 0.
  std::uint64_t page_count_ = 0;
  std::string text_;
  // Set only by pdf(); fmt() passes its text through unchanged.
  cos::Error cos_;
};

}  // namespace vexa::print
