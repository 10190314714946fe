/*
 * Lists the fonts of a page that new text can use, and embeds a further font program into a page.
 * Listing walks the page's font dictionary under limits on entries and bytes, then adds approved
 * replacements looked up by the labels just collected. It treats missing or unusable resources as
 * an empty list and skips single fonts that give no program. Loading checks the program before it
 * touches the page, and stores the changed resources last.
 */
#include "edit/fonts/page_fonts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cos/utf8.hpp"
#include "edit/fonts/fallback_pruning.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "fonts/embed.hpp"
#include "fonts/embedded_program.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/program.hpp"

namespace vexa::edit {

std::string font_label(std::string_view base_font) {
  // Without a plus sign the whole name is the label; "ABCDEF+Arial" gives "Arial".
  const std::size_t plus = base_font.rfind('+');
  return std::string(plus == std::string_view::npos ? base_font : base_font.substr(plus + 1));
}

std::expected<std::vector<PageFont>, Error> list_page_fonts(const cos::Document& document,
                                                            std::uint64_t page) {
  auto entry = page_entry(document, static_cast<std::size_t>(page));
  if (!entry) return std::unexpected(entry.error());

  std::vector<PageFont> listed;
  const cos::Object* resources_value = entry->dictionary.get("Resources");
  if (!resources_value) return listed;
  const std::optional<cos::Dictionary> resources = document.resolve_dictionary(*resources_value);
  if (!resources) return listed;
  const cos::Object* fonts_value = resources->get("Font");
  if (!fonts_value) return listed;
  const std::optional<cos::Dictionary> fonts = document.resolve_dictionary(*fonts_value);
  if (!fonts) return listed;

  std::uint64_t budget = kMaxListedFontBytes;
  // One decode budget is handed to the embedding of each font, so it applies to the listing as a
  // whole and not to a single font.
  fonts::FontDecodeBudget decode = fonts::FontDecodeBudget::for_page_fonts();
  std::size_t looked_at = 0;
  for (const cos::Dictionary::Entry& font_entry : fonts->entries()) {
    if (looked_at == kMaxListedFontEntries) break;
    // Counted before the entry is examined, so entries that turn out unusable also use up the
    // limit.
    ++looked_at;
    const std::optional<cos::Dictionary> font = document.resolve_dictionary(font_entry.value);
    if (!font) continue;
    std::optional<cos::Bytes> program = fonts::embed_page_font(document, *font, decode);
    if (!program) continue;
    // Skips this font instead of ending the loop, because a smaller one further on may still fit
    // in what is left.
    if (program->size() > budget) continue;
    budget -= program->size();
    const fonts::PdfFont read = fonts::pdf::load_font(document, *font);
    listed.push_back(PageFont{cos::utf8_lossy(font_entry.key), font_label(read.name), std::move(*program)});
  }

  // Approved replacements share the byte budget with the page's fonts.
  const std::size_t page_fonts = listed.size();
  // The count is taken beforehand, so the replacements appended below are not themselves searched
  // for replacements.
  for (std::size_t i = 0; i < page_fonts; ++i) {
    // A copy, because push_back may reallocate the list and a reference into it would dangle.
    const std::string label = listed[i].label;
    for (const fonts::ApprovedFontAsset& asset : fonts::approved_font_assets(label)) {
      if (asset.program.size() > budget) continue;
      std::string name = fmt::format("{}{} {}", kApprovedFontPrefix, asset.name, asset.style);
      // Two page fonts with the same label find the same assets; the second time the name is
      // already listed, and no bytes are charged again.
      const bool taken = std::any_of(listed.begin(), listed.end(),
                                     [&](const PageFont& font) { return font.resource_name == name; });
      if (taken) continue;
      budget -= asset.program.size();
      listed.push_back(
          PageFont{std::move(name), label, cos::Bytes(asset.program.begin(), asset.program.end())});
    }
  }
  return listed;
}

std::expected<std::string, Error> load_document_font(cos::Document& document, std::uint64_t page,
                                                     std::span<const std::uint8_t> program) {
  if (auto refusal = fonts::asset_policy(program))
    return std::unexpected(Error::message(std::move(*refusal)));
  auto family = fonts::family_name(program);
  if (!family) return std::unexpected(Error::message(std::move(family.error())));
  auto entry = page_entry(document, static_cast<std::size_t>(page));
  if (!entry) return std::unexpected(entry.error());

  cos::Dictionary resources = dictionary_or_empty(document, entry->dictionary, "Resources");
  cos::Dictionary fonts = dictionary_or_empty(document, resources, "Font");
  // The name is chosen against, and the font added to, the local copy of the font resources, which
  // reach the page through the two steps below.
  auto name = fonts::embed_subset_for_text(document, fonts, program, family->name);
  if (!name) return std::unexpected(Error::message(std::move(name.error())));
  resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  if (auto set = set_page_resources(document, entry->id, std::move(resources)); !set) {
    return std::unexpected(set.error());
  }
  return std::move(*name);
}

}  // namespace vexa::edit
