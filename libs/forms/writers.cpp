/*
 * Turns form edits into changed keys in the dictionaries of indirect objects. The store_ functions
 * each hand edit_dictionary a lambda, which runs on a clone before anything is stored, and not at
 * all when the object has no dictionary. No state is kept between calls, so two writers aimed at
 * one object make two full clone-and-store rounds. The largest writer, store_field_props, also
 * works out a choice field's selected indexes through sort_options and select_options and hands
 * them back to its caller.
 */
#include "forms/writers.hpp"

#include <algorithm>
#include <utility>

#include "fonts/unicode_forms.hpp"
#include "forms/fields/name_text.hpp"

namespace vexa::forms {
namespace {

// The dictionary of a copied object: its own, or a stream's.
cos::Dictionary* dictionary_of(cos::Object& object) {
  if (cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

// The kinds whose default value is written as a name; the others get a text string.
bool is_button(FieldKind kind) { return kind == FieldKind::CheckBox || kind == FieldKind::Radio; }
bool is_choice(FieldKind kind) { return kind == FieldKind::Combo || kind == FieldKind::List; }

// The options of a sorted choice field in order of their lower-case
// display texts (stable), written back into /Opt; the selected indexes
// follow their options. Gives the export values in the new order.
std::vector<std::string> sort_options(cos::Dictionary& dict, const FieldFacts& facts,
                                      std::vector<std::uint64_t>& selected) {
  const std::vector<FieldOption>& options = facts.options;
  std::vector<std::string> keys;
  keys.reserve(options.size());
  // Compared in full Unicode lower case.
  for (const FieldOption& o : options) keys.push_back(fonts::lower_case_text(o.label));
  // Holds old indexes in their new sequence. Labels "pear", "Apple", "fig" give the keys "pear",
  // "apple", "fig", so `order` becomes {1, 2, 0}.
  std::vector<std::size_t> order(options.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability matters for labels that differ only in case: "Apple" and "apple" have equal keys and
  // keep the sequence they had.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  // The inverse of `order`, from old index to new. For `order` {1, 2, 0} it is {2, 0, 1}, so a
  // selected index 0 becomes 2.
  std::vector<std::uint64_t> position(options.size());
  cos::Array items;
  std::vector<std::string> texts;
  items.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const FieldOption& o = options[order[i]];
    position[order[i]] = i;
    // An option whose export value equals its display text is written as one string, the others as
    // an [export, display] pair.
    if (o.value == o.label) {
      items.push_back(text_string(o.value));
    } else {
      items.push_back(cos::Object::array({text_string(o.value), text_string(o.label)}));
    }
    texts.push_back(o.value);
  }
  dict_set(dict, "Opt", cos::Object::array(std::move(items)));
  // Cleared before facts.selected is read, so the two must not be the same vector.
  selected.clear();
  for (std::uint64_t index : facts.selected) {
    // An index past the last option is dropped. The result follows facts.selected and need not
    // ascend; select_options does the sorting.
    if (index < position.size()) selected.push_back(position[index]);
  }
  return texts;
}

// The selected indexes among the option texts: the kept indexes whose
// option is one of the values, then the first option of every value they
// do not cover; ascending, each once.
std::vector<std::uint64_t> select_options(const std::vector<std::string>& texts,
                                          const std::vector<std::uint64_t>& kept,
                                          const std::vector<std::string>& values) {
  // Kept indexes go first because option texts may repeat. With texts {a, b, a}, kept {2} and
  // values {a, b}, index 2 stays for "a", "b" adds 1, and the result is {1, 2}. Without the kept
  // index, "a" would move to the first match, 0.
  std::vector<std::uint64_t> out;
  for (std::uint64_t index : kept) {
    if (index < texts.size() && std::ranges::find(values, texts[index]) != values.end()) out.push_back(index);
  }
  // Marks where the kept indexes end, so that only they count as covering a value and not the ones
  // appended below.
  const std::size_t from_kept = out.size();
  for (const std::string& value : values) {
    const bool covered = std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(from_kept),
                                     [&](std::uint64_t index) { return texts[index] == value; });
    if (covered) continue;
    // A value that matches no option adds nothing. A value listed twice adds the same index twice,
    // which the last step removes.
    if (auto found = std::ranges::find(texts, value); found != texts.end()) {
      out.push_back(static_cast<std::uint64_t>(found - texts.begin()));
    }
  }
  // Sorting must come first, since std::unique drops only equal neighbours.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

WriteResult replace_object(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                           cos::Object value) {
  return document.replace_object(number, generation, std::move(value));
}

std::uint32_t add_object(cos::Document& document, cos::Object value) {
  return document.add_object(std::move(value)).number;
}

void set_object(cos::Document& document, std::uint32_t number, std::uint16_t generation, cos::Object value) {
  document.set_object(number, generation, std::move(value));
}

void dict_set(cos::Dictionary& dict, std::string_view key, cos::Object value) {
  dict.set(std::string(key), std::move(value));
}

// The bytes skip encode_text_string and are stored as given. /DA goes this way because it holds
// content operators, not readable text.
void dict_set_str(cos::Dictionary& dict, std::string_view key, std::string bytes) {
  dict.set(std::string(key), cos::Object::string(std::move(bytes), false));
}

WriteResult edit_dictionary(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                            const std::function<void(cos::Dictionary&)>& change) {
  // An absent object reads as Null and so does its clone, which then leaves through the error
  // below without `change` being called.
  cos::Object copy = document.get_object(number, generation)->clone();
  cos::Dictionary* dict = dictionary_of(copy);
  if (!dict) return std::unexpected(cos::Error::not_dictionary({number, generation}));
  // `dict` points into `copy`, so the editing has to be finished before `copy` is moved into the
  // store.
  change(*dict);
  // The store can still fail after `change` has run. What the lambda wrote to captured variables,
  // such as `selection` in store_field_props, stays written in that case.
  return replace_object(document, number, generation, std::move(copy));
}

WriteResult store_acroform(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                           const cos::Dictionary& form) {
  return edit_dictionary(document, number, generation, [&](cos::Dictionary& dict) {
    dict_set(dict, "AcroForm", cos::Object::dictionary(form));
  });
}

WriteResult store_value_text(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                             std::string_view text, bool keep_empty) {
  return edit_dictionary(document, number, generation, [&](cos::Dictionary& dict) {
    if (!text.empty() || keep_empty) {
      dict_set(dict, "V", text_string(text));
    } else {
      dict.remove("V");
    }
    // /RV is the rich text form of the same value and would otherwise still show the old text.
    dict.remove("RV");
  });
}

WriteResult store_key(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                      std::string_view text) {
  return edit_dictionary(document, number, generation,
                         [&](cos::Dictionary& dict) { dict_set(dict, "T", text_string(text)); });
}

WriteResult store_co(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                     std::span<const cos::Object> items) {
  return edit_dictionary(document, number, generation, [&](cos::Dictionary& dict) {
    dict_set(dict, "CO", cos::Object::array(cos::Array(items.begin(), items.end())));
  });
}

WriteResult store_opt(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                      std::span<const cos::Object> items) {
  return edit_dictionary(document, number, generation, [&](cos::Dictionary& dict) {
    dict_set(dict, "Opt", cos::Object::array(cos::Array(items.begin(), items.end())));
  });
}

WriteResult store_object_value(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                               std::string_view bytes) {
  return edit_dictionary(document, number, generation,
                         [&](cos::Dictionary& dict) { dict_set_str(dict, "DA", std::string(bytes)); });
}

WriteResult store_aa(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                     const cos::Dictionary& triggers) {
  return edit_dictionary(document, number, generation, [&](cos::Dictionary& dict) {
    if (triggers.empty()) {
      dict.remove("AA");
    } else {
      dict_set(dict, "AA", cos::Object::dictionary(triggers));
    }
  });
}

WriteResult store_parent(cos::Document& document, std::uint32_t number, std::uint32_t parent_number,
                         std::uint16_t parent_generation) {
  // The generation is fixed at 0, the one add_object gives, so an object of another generation
  // can't be reached through this writer.
  return edit_dictionary(document, number, 0, [&](cos::Dictionary& dict) {
    dict_set(dict, "Parent", cos::Object::reference(parent_number, parent_generation));
  });
}

WriteResult store_kids(cos::Document& document, std::uint32_t number, std::uint32_t child) {
  return edit_dictionary(document, number, 0, [&](cos::Dictionary& dict) {
    // Stays empty when /Kids is missing or is no array, and the result is then the new child
    // alone. Existing entries aren't searched, so adding a child twice lists it twice.
    cos::Array kids;
    if (const cos::Object* value = dict.get("Kids")) {
      if (const cos::Array* items = value->as_array()) {
        kids = *items;
      } else if (value->as_reference()) {
        const cos::ObjectPtr resolved = document.resolve(*value);
        if (const cos::Array* items = resolved->as_array()) kids = *items;
      }
    }
    kids.push_back(cos::Object::reference(child, 0));
    dict_set(dict, "Kids", cos::Object::array(std::move(kids)));
  });
}

WriteResult store_dict(cos::Document& document, std::uint32_t number, const cos::Dictionary& appearance) {
  return edit_dictionary(document, number, 0, [&](cos::Dictionary& dict) {
    dict_set(dict, "AP", cos::Object::dictionary(appearance));
  });
}

WriteResult store_field_props(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                              std::uint32_t flags, const author::FieldChanges& changes,
                              const FieldFacts& facts, Selection& selection) {
  return edit_dictionary(document, number, generation, [&](cos::Dictionary& dict) {
    // `flags` is the whole new flag word, not a difference, and its Sort bit also decides below
    // whether the options are reordered.
    dict_set(dict, "Ff", cos::Object::integer(flags));
    // An unset change leaves its key untouched, while a tooltip that is set but empty removes /TU.
    if (changes.tooltip) {
      if (changes.tooltip->empty()) {
        dict.remove("TU");
      } else {
        dict_set(dict, "TU", text_string(*changes.tooltip));
      }
    }
    if (changes.max_length) {
      // Two levels: the optional says whether the limit changes at all, the variant whether it
      // becomes a number or is cleared.
      if (const auto* limit = std::get_if<std::uint64_t>(&*changes.max_length)) {
        // Clamped before the cast, because a limit above INT64_MAX would otherwise turn negative:
        // 2^64 - 1 would become -1.
        dict_set(dict, "MaxLen",
                 cos::Object::integer(static_cast<std::int64_t>(
                     std::min<std::uint64_t>(*limit, static_cast<std::uint64_t>(INT64_MAX)))));
      } else if (facts.ancestor_has_max_length) {
        // /MaxLen is inheritable, so removing it here would bring the ancestor's limit back; an
        // explicit 0 hides it.
        dict_set(dict, "MaxLen", cos::Object::integer(0));
      } else {
        dict.remove("MaxLen");
      }
    }
    if (facts.button_options) dict_set(dict, "Opt", cos::Object::array(*facts.button_options));

    // Stays unset unless the options are rewritten, in which case the old /I positions may no
    // longer fit and are worked out anew.
    std::optional<std::vector<std::string>> option_texts;
    std::vector<std::uint64_t> kept;
    if (changes.options) {
      cos::Array items;
      for (const std::string& text : *changes.options) items.push_back(text_string(text));
      dict_set(dict, "Opt", cos::Object::array(std::move(items)));
      option_texts = *changes.options;
    }
    // Sorting rebuilds /Opt from facts.options and replaces the array written just above, so with
    // the Sort flag set facts.options must already hold the options to store. `kept` is filled
    // only here; without sorting, the selection is found from the values alone.
    if ((flags & flag::Sort) && is_choice(facts.kind)) option_texts = sort_options(dict, facts, kept);
    if (option_texts && is_choice(facts.kind)) {
      std::vector<std::uint64_t> indexes = select_options(*option_texts, kept, facts.values);
      if (indexes.empty()) {
        dict.remove("I");
      } else {
        cos::Array items;
        for (std::uint64_t index : indexes)
          items.push_back(cos::Object::integer(static_cast<std::int64_t>(index)));
        dict_set(dict, "I", cos::Object::array(std::move(items)));
      }
      selection.indexes = std::move(indexes);
      selection.option_count = option_texts->size();
    }

    if (changes.align) {
      dict_set(dict, "Q",
               cos::Object::integer(static_cast<std::int64_t>(
                   std::min<std::uint64_t>(*changes.align, static_cast<std::uint64_t>(INT64_MAX)))));
    }
    if (changes.default_value) {
      if (const auto* text = std::get_if<std::string>(&*changes.default_value)) {
        dict_set(dict, "DV",
                 is_button(facts.kind) ? cos::Object::name(decode_name_escapes(*text)) : text_string(*text));
      } else if (facts.ancestor_has_default) {
        // As with /MaxLen, removal would let the ancestor's /DV show through. "Off" is the
        // unchecked state of a button, and other kinds get an empty string.
        dict_set(dict, "DV", is_button(facts.kind) ? cos::Object::name("Off") : text_string(""));
      } else {
        dict.remove("DV");
      }
    }
    const std::optional<author::AppearancePatch>& patch = changes.appearance;
    // A font of NotGiven counts as no font, so a patch that sets neither font nor text colour
    // doesn't by itself rewrite /DA.
    const bool patch_restyles =
        patch && (patch->text_color || (patch->font && *patch->font != author::FieldFont::NotGiven));
    // The text is taken as composed, so the caller must have filled facts.default_appearance
    // whenever one of these conditions holds.
    if (changes.font_size || changes.look || patch_restyles) dict_set_str(dict, "DA", facts.default_appearance);
  });
}

std::optional<std::array<double, 6>> matrix_from_operands(std::span<const cos::Object> operands) {
  // Surplus operands in front are ignored: 9 1 0 0 1 5 7 gives {1, 0, 0, 1, 5, 7}. Fewer than six
  // give no matrix.
  if (operands.size() < 6) return std::nullopt;
  std::array<double, 6> m{};
  const std::span<const cos::Object> last = operands.last(6);
  for (std::size_t i = 0; i < 6; ++i) {
    const std::optional<double> n = last[i].as_number();
    if (!n) return std::nullopt;
    m[i] = *n;
  }
  return m;
}

WriteResult store_annots(cos::Document& document, ObjRef page, std::vector<cos::Object> items) {
  return edit_dictionary(document, page.num, page.generation, [&](cos::Dictionary& dict) {
    // Moving out of the captured `items` works because edit_dictionary calls the lambda at most
    // once.
    dict_set(dict, "Annots", cos::Object::array(std::move(items)));
  });
}

WriteResult remove_page_tabs(cos::Document& document, ObjRef page) {
  return edit_dictionary(document, page.num, page.generation,
                         [](cos::Dictionary& dict) { dict.remove("Tabs"); });
}

}  // namespace vexa::forms
