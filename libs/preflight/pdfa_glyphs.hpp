// Whether a font's embedded program defines the glyphs that shown text
// selects: simple Type 1 and TrueType fonts by their encoding, composite
// TrueType fonts by CID and CIDToGIDMap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::preflight::pdfa_detail {

class FontGlyphs {
 public:
  // None when the font embeds no program that can be asked: Type 3 fonts,
  // fonts without a program, CID-keyed CFF programs and programs that
  // can't be read.
  static std::unique_ptr<FontGlyphs> open(const cos::Document& document, const cos::Dictionary& font);

  FontGlyphs(const FontGlyphs&) = delete;
  FontGlyphs& operator=(const FontGlyphs&) = delete;
  ~FontGlyphs();

  // The first code of a shown string whose glyph the program doesn't
  // define; none when it defines them all (or can't tell for a code).
  std::optional<std::uint32_t> first_missing(cos::BytesView shown) const;

  // The font's BaseFont.
  const std::string& name() const { return name_; }

 private:
  struct State;
  explicit FontGlyphs(std::unique_ptr<State> state, std::string name);

  std::optional<std::uint32_t> glyph_of(std::uint32_t code) const;
  std::optional<char32_t> character_of(std::uint32_t code) const;
  bool defines(std::uint32_t code) const;

  std::unique_ptr<State> state_;
  std::string name_;
};

}  // namespace vexa::preflight::pdfa_detail
