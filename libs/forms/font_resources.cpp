/*
 * Makes sure the form dictionary is an object of its own and that its default resources hold the
 * standard fonts. The font dictionaries are read as copies, changed in memory and written back to
 * wherever they came from, by reference or in place. The form dictionary is written last, because
 * storing the fonts may change it.
 */
#include "forms/font_resources.hpp"

#include <string>
#include <utility>
#include <vector>

#include "forms/fields/object_access.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {
namespace {

using detail::dict_of;
using detail::follow_key;

// The name a font goes by in the /Font resources, and the /BaseFont written for it.
struct StandardFont {
  std::string_view resource;
  std::string_view base_font;
};
constexpr StandardFont kStandardFonts[] = {
    {"Helv", "Helvetica"}, {"TiRo", "Times-Roman"}, {"Cour", "Courier"}};

cos::Object font_object(std::string_view base_font) {
  cos::Dictionary font;
  dict_set(font, "Type", cos::Object::name("Font"));
  dict_set(font, "Subtype", cos::Object::name("Type1"));
  dict_set(font, "BaseFont", cos::Object::name(base_font));
  dict_set(font, "Encoding", cos::Object::name("WinAnsiEncoding"));
  return cos::Object::dictionary(std::move(font));
}

// A copy of the dictionary under `key`, followed through a reference;
// empty when there is none.
cos::Dictionary dictionary_copy(const cos::Document& document, const cos::Dictionary& dict,
                                std::string_view key) {
  // Keeps a referenced object alive until its dictionary has been copied.
  cos::ObjectPtr holder;
  const cos::Dictionary* found = dict_of(follow_key(document, dict, key, holder));
  return found ? *found : cos::Dictionary();
}

}  // namespace

DrFonts read_dr_fonts(const cos::Document& document, const cos::Dictionary& form) {
  DrFonts copies;
  copies.resources = dictionary_copy(document, form, "DR");
  // Looked up in the copy just made. Changes to either copy reach the document only through
  // store_dr_fonts.
  copies.fonts = dictionary_copy(document, copies.resources, "Font");
  return copies;
}

// Moves each font dictionary written directly in /Font into a new object and leaves a reference
// under the same resource name; entries that are not direct dictionaries stay as they are. Returns
// whether anything moved, which tells the caller that the copies must be stored.
bool make_dr_fonts_indirect(cos::Document& document, cos::Dictionary& fonts) {
  std::vector<std::size_t> direct;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    if (fonts.entries()[i].value.as_dictionary()) direct.push_back(i);
  }
  for (std::size_t position : direct) {
    const std::uint32_t number = add_object(document, fonts.value_at(position));
    fonts.value_at(position) = cos::Object::reference(number, 0);
  }
  return !direct.empty();
}

void store_dr_fonts(cos::Document& document, cos::Dictionary& form, DrFonts& copies) {
  // The fonts go first: when /Font is direct they become part of the resources copy, which is
  // written next. In the other order the new fonts would be lost.
  if (auto font_ref = copies.resources.get_reference("Font")) {
    set_object(document, font_ref->number, font_ref->generation, cos::Object::dictionary(copies.fonts));
  } else {
    dict_set(copies.resources, "Font", cos::Object::dictionary(copies.fonts));
  }
  if (auto dr_ref = form.get_reference("DR")) {
    set_object(document, dr_ref->number, dr_ref->generation, cos::Object::dictionary(copies.resources));
  } else {
    // Changes only the caller's form dictionary, so the caller still has to store it.
    dict_set(form, "DR", cos::Object::dictionary(copies.resources));
  }
}

namespace author {

std::expected<ObjRef, FormError> default_font_resources(cos::Document& document) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return std::unexpected(FormError::no_fields());

  std::optional<ObjRef> form_ref;
  {
    const cos::ObjectPtr catalog_holder = document.get_object(root->number, root->generation);
    const cos::Dictionary* catalog = dict_of(catalog_holder);
    const cos::Object* entry = catalog ? catalog->get("AcroForm") : nullptr;
    std::optional<cos::Object> to_add;
    if (entry) {
      // A form already held by reference is kept under its number. A direct dictionary is copied
      // into a new object, and anything else, such as a reference to something that is not a
      // dictionary, gives way to an empty form.
      if (auto id = entry->as_reference(); id && dict_of(document.get_object(id->number, id->generation))) {
        form_ref = ObjRef::of(*id);
      } else if (const cos::Dictionary* direct = entry->as_dictionary()) {
        to_add = cos::Object::dictionary(*direct);
      }
    }
    if (!form_ref) {
      const std::uint32_t number =
          add_object(document, to_add ? std::move(*to_add) : cos::Object::dictionary({}));
      form_ref = ObjRef{number, 0};
      auto linked = edit_dictionary(document, root->number, root->generation, [&](cos::Dictionary& dict) {
        dict_set(dict, "AcroForm", cos::Object::reference(number, 0));
      });
      if (!linked) return std::unexpected(FormError::object(std::move(linked.error())));
    }
  }

  const cos::ObjectPtr form_holder = document.get_object(form_ref->num, form_ref->generation);
  const cos::Dictionary* found = dict_of(form_holder);
  cos::Dictionary form = found ? *found : cos::Dictionary();
  // Only missing entries are filled in; an existing field list or default appearance is kept.
  if (!form.contains("Fields")) dict_set(form, "Fields", cos::Object::array({}));
  if (!form.contains("DA")) dict_set_str(form, "DA", std::string(kFormDefaultDa));

  DrFonts copies = read_dr_fonts(document, form);
  bool changed = make_dr_fonts_indirect(document, copies.fonts);
  for (const StandardFont& font : kStandardFonts) {
    // A font already present under the name is kept, whatever it is, so a second call adds no more
    // fonts.
    if (copies.fonts.contains(font.resource)) continue;
    const std::uint32_t number = add_object(document, font_object(font.base_font));
    dict_set(copies.fonts, font.resource, cos::Object::reference(number, 0));
    changed = true;
  }
  // Must come before the form is stored, since it may put a direct /DR into it.
  if (changed) store_dr_fonts(document, form, copies);

  // Done even when the fonts did not change, because /Fields or /DA may have been added.
  auto stored =
      replace_object(document, form_ref->num, form_ref->generation, cos::Object::dictionary(std::move(form)));
  if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
  return *form_ref;
}

}  // namespace author
}  // namespace vexa::forms
