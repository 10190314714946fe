// Small PDFs whose pages draw image XObjects, built as objects of the object
// layer and saved, for the tests of image extraction and export (header
// only; nothing in the libraries includes it). Link with vexa::create.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "cos/save_writer.hpp"
#include "create/create.hpp"

namespace vexa::testing {

// One image XObject: 8-bit samples of a device colour space stored without
// a filter, or, with a `filter`, `samples` stored as they are under it.
struct ImageRecipe {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::string colour_space = "DeviceRGB";
  cos::Bytes samples;
  std::string filter;
};

// Samples of a solid colour: `components` bytes a pixel.
inline cos::Bytes solid(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixel) {
  cos::Bytes out;
  out.reserve(std::size_t{width} * height * pixel.size());
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i)
    out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

// A named XObject a page or form draws.
using Drawn = std::pair<std::string, cos::ObjectId>;

class ImagePdf {
 public:
  ImagePdf() : document_(cos::Document::create()), tree_(*create::open_page_tree(document_)) {}

  cos::Document& document() { return document_; }

  cos::ObjectId add_image(const ImageRecipe& recipe) {
    cos::Dictionary dict;
    dict.set("Type", cos::Object::name("XObject"));
    dict.set("Subtype", cos::Object::name("Image"));
    dict.set("Width", cos::Object::integer(recipe.width));
    dict.set("Height", cos::Object::integer(recipe.height));
    dict.set("ColorSpace", cos::Object::name(recipe.colour_space));
    dict.set("BitsPerComponent", cos::Object::integer(8));
    if (!recipe.filter.empty()) dict.set("Filter", cos::Object::name(recipe.filter));
    return document_.add_object(cos::Object::stream(cos::Stream::create(std::move(dict), recipe.samples)));
  }

  // A 100 × 100 Form XObject drawing the XObjects at its full size.
  cos::ObjectId add_form(const std::vector<Drawn>& drawn) {
    cos::Dictionary dict;
    dict.set("Type", cos::Object::name("XObject"));
    dict.set("Subtype", cos::Object::name("Form"));
    dict.set("BBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(0),
                                         cos::Object::integer(100), cos::Object::integer(100)}));
    dict.set("Resources", cos::Object::dictionary(resources(drawn)));
    const std::string content = draw(drawn, 100, 100);
    return document_.add_object(cos::Object::stream(
        cos::Stream::create(std::move(dict), cos::Bytes(content.begin(), content.end()))));
  }

  // A page of width × height points drawing each XObject over the page.
  void add_page(const std::vector<Drawn>& drawn, double width = 200, double height = 200) {
    const std::string content = draw(drawn, width, height);
    create::add_page(tree_, document_, resources(drawn),
                     cos::BytesView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                     width, height);
  }

  // A page of width × height points whose content is `content`, with the
  // XObjects as its resources.
  void add_page_drawing(const std::vector<Drawn>& drawn, const std::string& content, double width,
                        double height) {
    create::add_page(tree_, document_, resources(drawn),
                     cos::BytesView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                     width, height);
  }

  // The document saved in full.
  cos::SharedBuffer bytes() {
    (void)create::close_page_tree(document_, tree_);
    auto saved = cos::writer::save_full(document_, cos::SaveOptions{});
    return cos::ByteBuffer::adopt(std::move(*saved));
  }

 private:
  static cos::Dictionary resources(const std::vector<Drawn>& drawn) {
    cos::Dictionary xobjects;
    for (const auto& [name, id] : drawn) xobjects.set(name, cos::Object::reference(id));
    cos::Dictionary out;
    out.set("XObject", cos::Object::dictionary(std::move(xobjects)));
    return out;
  }

  static std::string draw(const std::vector<Drawn>& drawn, double width, double height) {
    std::string content;
    for (const auto& [name, id] : drawn)
      content += fmt::format("q {} 0 0 {} 0 0 cm /{} Do Q\n", width, height, name);
    return content;
  }

  cos::Document document_;
  create::PageTree tree_;
};

}  // namespace vexa::testing
