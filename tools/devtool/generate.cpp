/*
 * Builds a PDF in memory in two stages. First a map from object number to value is filled, with
 * references given by number, often before their targets exist. Then the map is written in number
 * order, either object by object with a cross-reference table, or with the non-stream objects
 * packed into object streams and a cross-reference stream at the end. In both forms an object's
 * offset is the output size just before it is written, so the cross-reference data has to come
 * last.
 */
#include "generate.hpp"

#include <fmt/format.h>

#include <map>

#include "cos/writer.hpp"

namespace vexa::devtool {

namespace {

using cos::Dictionary;
using cos::Object;

void append(cos::Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A page's content: a few lines of text, different on every page.
std::string page_content(std::uint32_t page) {
  return fmt::format(
      "BT /F1 12 Tf 72 720 Td (Page {} of a generated file) Tj 0 -14 Td "
      "(with some more text to make the stream worth compressing) Tj ET\n",
      page + 1);
}

}  // namespace

cos::Bytes generate_pdf(const GenerateOptions& options) {
  // Numbering: 1 catalog, 2 page tree, 3 font, then per page a page object and
  // its content stream, then filler dictionaries up to the object count.
  const std::uint32_t pages = std::max<std::uint32_t>(1, options.pages);
  // Three shared objects and two per page. The default 100 pages need 203, so the default total of
  // 100000 leaves 204 to 100000 for fillers; asking for 10 objects with 100 pages still gives 203
  // and no filler.
  const std::uint32_t fixed = 3 + 2 * pages;
  const std::uint32_t total = std::max(fixed, options.objects);

  std::map<std::uint32_t, Object> objects;
  Dictionary catalog;
  catalog.set("Type", Object::name("Catalog"));
  catalog.set("Pages", Object::reference(2, 0));
  objects[1] = Object::dictionary(catalog);
  cos::Array kids;
  // Page p is object 4 + 2p and its content 5 + 2p: the first page takes 4 and 5, the hundredth
  // 202 and 203, the last fixed number. The page loop below must use the same arithmetic.
  for (std::uint32_t p = 0; p < pages; ++p) kids.push_back(Object::reference(4 + 2 * p, 0));
  Dictionary tree;
  tree.set("Type", Object::name("Pages"));
  tree.set("Kids", Object::array(std::move(kids)));
  tree.set("Count", Object::integer(pages));
  // Set once on the tree node and inherited, since the page dictionaries carry no box of their
  // own.
  tree.set("MediaBox", Object::array({Object::integer(0), Object::integer(0), Object::integer(612),
                                      Object::integer(792)}));
  objects[2] = Object::dictionary(tree);
  Dictionary font;
  font.set("Type", Object::name("Font"));
  font.set("Subtype", Object::name("Type1"));
  font.set("BaseFont", Object::name("Helvetica"));
  objects[3] = Object::dictionary(font);
  for (std::uint32_t p = 0; p < pages; ++p) {
    Dictionary fonts;
    fonts.set("F1", Object::reference(3, 0));
    Dictionary resources;
    resources.set("Font", Object::dictionary(fonts));
    Dictionary page;
    page.set("Type", Object::name("Page"));
    page.set("Parent", Object::reference(2, 0));
    page.set("Resources", Object::dictionary(resources));
    page.set("Contents", Object::reference(5 + 2 * p, 0));
    objects[4 + 2 * p] = Object::dictionary(page);
    const std::string text = page_content(p);
    objects[5 + 2 * p] = Object::stream(cos::Stream::flate(Dictionary{}, cos::as_bytes(text)));
  }
  for (std::uint32_t n = fixed + 1; n <= total; ++n) {
    Dictionary filler;
    filler.set("Type", Object::name("Filler"));
    filler.set("Index", Object::integer(n));
    // The last filler points back to the catalog, so the chain ends in an object that exists.
    filler.set("Next", Object::reference(n == total ? 1 : n + 1, 0));
    filler.set("Label", Object::string(fmt::format("filler object {}", n)));
    objects[n] = Object::dictionary(filler);
  }

  cos::Bytes out;
  append(out, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  Dictionary trailer;
  trailer.set("Root", Object::reference(1, 0));

  if (!options.object_streams) {
    std::map<std::uint32_t, cos::writer::TableEntry> table;
    for (const auto& [n, value] : objects) {
      table[n] = {out.size(), 0, true};
      cos::writer::write_indirect_object(n, 0, value, out);
    }
    const std::uint64_t xref_at = out.size();
    cos::writer::write_xref_table(out, table, true);
    // One more than the highest object number, because numbering counts from object 0.
    trailer.set("Size", Object::integer(total + 1));
    append(out, "trailer\n");
    cos::writer::write_dictionary(trailer, out);
    // A damaged file points startxref at bytes that are no cross-reference
    // data, so that opening has to rebuild the index from object headers.
    append(out, fmt::format("\nstartxref\n{}\n%%EOF\n", options.broken_xref ? xref_at / 2 : xref_at));
    return out;
  }

  // Streams stay in the file; everything else goes into object streams of
  // 100 objects each, numbered after the last object.
  std::map<std::uint32_t, cos::XrefEntry> entries;
  std::uint32_t next = total + 1;
  std::vector<std::pair<std::uint32_t, const Object*>> pending;
  auto flush = [&] {
    if (pending.empty()) return;
    std::string header, body;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      // body.size() is read before the object is appended, so it is the object's offset from
      // First. If object 1 takes 30 bytes plus the newline, the header for objects 1 and 2 reads
      // "1 0 2 31 ".
      header += fmt::format("{} {} ", pending[i].first, body.size());
      cos::Bytes text;
      cos::writer::write_object(*pending[i].second, text);
      body.append(text.begin(), text.end());
      body.push_back('\n');
      entries[pending[i].first] = cos::XrefEntry::in_stream(next, i);
    }
    Dictionary dict;
    dict.set("Type", Object::name("ObjStm"));
    dict.set("N", Object::integer(static_cast<std::int64_t>(pending.size())));
    dict.set("First", Object::integer(static_cast<std::int64_t>(header.size())));
    const std::string data = header + body;
    entries[next] = cos::XrefEntry::in_file(out.size(), 0);
    cos::writer::write_indirect_object(next, 0, Object::stream(cos::Stream::flate(dict, cos::as_bytes(data))),
                                       out);
    ++next;
    pending.clear();
  };
  // pending keeps pointers to the values in this map, which must therefore not change until the
  // last flush.
  for (const auto& [n, value] : objects) {
    if (value.as_stream()) {
      entries[n] = cos::XrefEntry::in_file(out.size(), 0);
      cos::writer::write_indirect_object(n, 0, value, out);
    } else {
      pending.emplace_back(n, &value);
      if (pending.size() == 100) flush();
    }
  }
  // Writes a last group of fewer than 100. With the default counts the 99900 non-stream objects
  // fill 999 groups exactly and this call finds nothing pending.
  flush();
  if (options.broken_xref) {
    // Junk where the cross-reference stream should be.
    const std::uint64_t junk_at = out.size();
    append(out, "this is not a cross-reference stream\n");
    append(out, fmt::format("startxref\n{}\n%%EOF\n", junk_at));
    return out;
  }
  cos::writer::write_xref_stream(out, 0, trailer, entries, next);
  return out;
}

}  // namespace vexa::devtool
