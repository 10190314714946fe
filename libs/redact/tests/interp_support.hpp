// Running the content rewrite on small hand-written content in the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "fonts/pdf_font.hpp"
#include "redact/interp/rewrite.hpp"

namespace vexa::redact::testing_support {

inline cos::Bytes bytes_of(std::string_view text) { return cos::Bytes(text.begin(), text.end()); }
inline std::string text_of(const cos::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A document holding Helvetica as /F1, and the resources naming it.
struct Scene {
  cos::Document document = cos::Document::create();
  cos::Dictionary resources;
  cos::Dictionary fonts;
  interp::RedactionStats stats;

  Scene() {
    cos::Dictionary helvetica;
    helvetica.set("Type", cos::Object::name("Font"));
    helvetica.set("Subtype", cos::Object::name("Type1"));
    helvetica.set("BaseFont", cos::Object::name("Helvetica"));
    add_font("F1", std::move(helvetica));
  }

  void add_font(std::string name, cos::Dictionary font) {
    const auto id = document.add_dictionary(std::move(font));
    fonts.set(std::move(name), cos::Object::reference(id));
    resources.set("Font", cos::Object::dictionary(fonts));
  }

  // The advance of one Helvetica code in text space per unit size.
  static double width(char code) {
    static const fonts::PdfFont font = fonts::PdfFont::fallback_helvetica();
    return fonts::PdfFont::code_width(font, static_cast<unsigned char>(code));
  }

  interp::RewriteContext context(std::vector<Rect> marks) {
    interp::RewriteContext context;
    context.mark_rects = std::move(marks);
    context.stats = &stats;
    return context;
  }

  // Rewrites streams; answers the outcome.
  interp::RewriteOutcome run(interp::RewriteContext& context, const std::vector<std::string>& streams) {
    std::vector<cos::Bytes> input;
    for (const auto& s : streams) input.push_back(bytes_of(s));
    return interp::rewrite_page(document, context, input, resources);
  }

  // The one stream's new text, or "(unchanged)".
  std::string rewrite(const std::string& content, std::vector<Rect> marks) {
    auto ctx = context(std::move(marks));
    auto outcome = run(ctx, {content});
    if (outcome.new_contents.empty() || !outcome.new_contents[0]) return "(unchanged)";
    return text_of(*outcome.new_contents[0]);
  }
};

}  // namespace vexa::redact::testing_support
