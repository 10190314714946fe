/*
 * Draws the appearances that widgets lack and reports what could not be shown. draw_missing walks
 * the form, decides for each widget whether to draw, and fingerprints everything the drawing
 * depends on: the form dictionary with its fonts, the widget with its ancestors, and the field
 * record. An equal fingerprint in the cache gives back the stored stream; otherwise one of the
 * builders draws it and it is remembered. Reads for drawing go to the input document, while
 * results go to a copy made at the first widget drawn, so no copy means nothing to draw.
 */
#include "forms/appearance/missing.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "cos/writer.hpp"
#include "fonts/undrawn.hpp"
#include "forms/appearance/buttons.hpp"
#include "forms/appearance/faces.hpp"
#include "forms/appearance/text_field.hpp"
#include "forms/appearance/values.hpp"
#include "forms/fields/name_text.hpp"
#include "forms/fields/read.hpp"

namespace vexa::forms::appearance {
namespace {

// A widget's ancestors are followed through at most this many objects.
constexpr std::size_t kMaxDependencyChain = 64;

using Fingerprint = std::array<std::uint64_t, 2>;

// Each step can be undone, so two different inputs never give the same result; the steps only
// spread the bits.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// Two unrelated hashes of some bytes.
Fingerprint hash_bytes(std::string_view bytes) {
  // This half is FNV-1a, computed apart from std::hash so that a collision in one is unlikely to
  // be one in the other. std::hash need only be stable within one run, so fingerprints are not fit
  // for storing in a file.
  std::uint64_t fnv = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    fnv ^= c;
    fnv *= 0x100000001b3ull;
  }
  return {std::hash<std::string_view>{}(bytes), fnv ^ bytes.size()};
}

// An ordered combination of fingerprints.
class Combined {
 public:
  // Each step mixes the state reached so far, so A then B differs from B then A. The halves take
  // their input in by different operations, xor and addition, which keeps them apart.
  void add(const Fingerprint& f) {
    state_[0] = mix(state_[0] ^ f[0]);
    state_[1] = mix(state_[1] + f[1] + 0x9e3779b97f4a7c15ull);
  }
  const Fingerprint& value() const { return state_; }

 private:
  Fingerprint state_{0x243f6a8885a308d3ull, 0x13198a2e03707344ull};
};

// Texts of a field or widget record, each with its length so that no two
// lists run together.
class RecordText {
 public:
  // The texts "ab", "c" give "2:ab1:c", while "a", "bc" give "1:a2:bc".
  void add(std::string_view text) {
    text_ += std::to_string(text.size());
    text_ += ':';
    text_ += text;
  }
  void add(std::uint64_t n) { add(std::string_view(std::to_string(n))); }
  // Takes the raw bytes, so that no rounding hides a small move. Equal numbers with different
  // bits, such as 0 and -0, count as different and cost only a new drawing.
  void add(double x) {
    char bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);
    add(std::string_view(bytes, sizeof x));
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

void add_format(RecordText& out, const af::FormatSpec& format) {
  // The index keeps alternatives with the same members apart: a Date and a Time with one picture
  // would otherwise be equal. An alternative not named below adds its index alone, so a new one
  // with members needs a branch here.
  out.add(static_cast<std::uint64_t>(format.index()));
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, af::format::Number>) {
          out.add(f.currency);
          out.add(static_cast<std::uint64_t>(f.prepend));
          out.add(static_cast<std::uint64_t>(f.decimals));
          out.add(static_cast<std::uint64_t>(f.sep_style));
          out.add(static_cast<std::uint64_t>(f.neg_style));
        } else if constexpr (std::is_same_v<F, af::format::Percent>) {
          out.add(static_cast<std::uint64_t>(f.decimals));
          out.add(static_cast<std::uint64_t>(f.sep_style));
        } else if constexpr (std::is_same_v<F, af::format::Date> || std::is_same_v<F, af::format::Time>) {
          out.add(f.picture);
        } else if constexpr (std::is_same_v<F, af::format::Special>) {
          out.add(static_cast<std::uint64_t>(f.index));
        } else if constexpr (std::is_same_v<F, af::format::Mask>) {
          out.add(f.mask);
        }
      },
      format);
}

// The read facts a widget's appearance is drawn from.
Fingerprint record_fingerprint(const Field& field, const Widget& widget, std::string_view state) {
  // Whatever a builder reads from the field or widget record has to be added here, or a change to
  // it would bring back a stale appearance from the cache.
  RecordText out;
  out.add(static_cast<std::uint64_t>(field.kind));
  out.add(static_cast<std::uint64_t>(field.flags));
  // The count goes before the list, so that a value at the end cannot pass for the start of the
  // options.
  out.add(static_cast<std::uint64_t>(field.values.size()));
  for (const std::string& v : field.values) out.add(v);
  out.add(static_cast<std::uint64_t>(field.options.size()));
  for (const FieldOption& o : field.options) {
    out.add(o.value);
    out.add(o.label);
  }
  // Shifted by one so that no limit (0) differs from a limit of 0 (1); a limit of 5 is added as 6.
  out.add(field.max_length ? *field.max_length + 1 : 0);
  out.add(static_cast<std::uint64_t>(field.alignment));
  out.add(field.default_appearance);
  add_format(out, field.format);
  for (double x : widget.rect) out.add(x);
  out.add(static_cast<std::uint64_t>(widget.rotation));
  out.add(state);
  return hash_bytes(out.text());
}

// Fingerprints of objects by their contents, each object hashed once per
// pass however many widgets depend on it.
class ObjectHashes {
 public:
  explicit ObjectHashes(const cos::Document& document) : document_(document) {}

  // Hashes the object as the writer would put it in a file. The buffer is shared between calls and
  // emptied first.
  Fingerprint of(const cos::Object& value) {
    buffer_.clear();
    cos::writer::write_object(value, buffer_);
    return hash_bytes(cos::as_chars(buffer_));
  }

  Fingerprint of(ObjRef ref, const cos::ObjectPtr& object) {
    if (auto it = memo_.find(ref); it != memo_.end()) return it->second;
    // A null object gets the all-zero fingerprint, which is remembered like any other.
    const Fingerprint f = object ? of(*object) : Fingerprint{};
    memo_.emplace(ref, f);
    return f;
  }

  Fingerprint of(ObjRef ref) {
    // Looks in the memo before the document, so an object already hashed is not fetched again.
    if (auto it = memo_.find(ref); it != memo_.end()) return it->second;
    return of(ref, document_.get_object(ref.num, ref.generation));
  }

  // The objects the dictionary's entries refer to, in order, except those
  // of the keys that lead to the page, the appearance and the field tree.
  void add_references(const cos::Dictionary& dict, Combined& out) {
    for (const cos::Dictionary::Entry& entry : dict.entries()) {
      const std::string_view key = entry.key;
      // Following these would pull the page or the whole field tree into each widget's
      // fingerprint, so that any edit there would force a redraw. Ancestors are added by
      // add_widget_chain instead.
      if (key == "P" || key == "AP" || key == "Kids" || key == "Parent" || key == "Fields") continue;
      if (const std::optional<cos::ObjectId> id = entry.value.as_reference()) out.add(of(ObjRef::of(*id)));
    }
  }

  const cos::Document& document() const { return document_; }

 private:
  const cos::Document& document_;
  std::unordered_map<ObjRef, Fingerprint, ObjRefHash> memo_;
  cos::Bytes buffer_;
};

// What every widget's appearance depends on in the form dictionary: the
// AcroForm object (or, when the AcroForm is direct or absent, the catalog)
// with the objects it refers to, and those of its default resources, their
// fonts and each font.
Fingerprint form_fingerprint(ObjectHashes& hashes) {
  const cos::Document& document = hashes.document();
  Combined out;
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  // Without a catalog there is nothing to depend on, and the starting value serves as the
  // fingerprint.
  if (!root) return out.value();
  ObjRef holder = ObjRef::of(*root);
  cos::ObjectPtr held = document.get_object(root->number, root->generation);
  const detail::FormDictionary form = detail::acroform_dict(document);
  if (const cos::Dictionary* catalog = detail::dict_of(held)) {
    // An AcroForm with an object of its own takes the catalog's place, so that changes elsewhere
    // in the catalog do not void the cache.
    if (const std::optional<cos::ObjectId> id = catalog->get_reference("AcroForm")) {
      holder = ObjRef::of(*id);
      held = document.get_object(id->number, id->generation);
    }
  }
  if (form.dict) {
    hashes.add_references(*form.dict, out);
    cos::ObjectPtr dr_holder;
    if (const cos::Dictionary* dr =
            detail::dict_of(forms::detail::follow_key(document, *form.dict, "DR", dr_holder))) {
      hashes.add_references(*dr, out);
      cos::ObjectPtr fonts_holder;
      if (const cos::Dictionary* fonts_dict =
              detail::dict_of(forms::detail::follow_key(document, *dr, "Font", fonts_holder))) {
        hashes.add_references(*fonts_dict, out);
        for (const cos::Dictionary::Entry& entry : fonts_dict->entries()) {
          const cos::ObjectPtr font = document.resolve(entry.value);
          // One step further than the font dictionary itself, to reach what it refers to, such as
          // its descriptor or widths.
          if (const cos::Dictionary* font_dict = detail::dict_of(font))
            hashes.add_references(*font_dict, out);
        }
      }
    }
  }
  // Covers the holder's own contents, including entries written directly in it.
  out.add(hashes.of(holder, held));
  return out.value();
}

// The widget and its ancestors with the objects they refer to.
void add_widget_chain(ObjectHashes& hashes, ObjRef widget, Combined& out) {
  // Guards against a Parent chain that leads back to itself; the list is short enough to search in
  // order.
  std::vector<ObjRef> met;
  std::optional<ObjRef> next = widget;
  while (next) {
    const ObjRef ref = *next;
    next.reset();
    if (std::find(met.begin(), met.end(), ref) != met.end()) break;
    met.push_back(ref);
    // Leaves at the 65th object, before it is hashed, so 64 are counted in.
    if (met.size() > kMaxDependencyChain) break;
    const cos::ObjectPtr object = hashes.document().get_object(ref.num, ref.generation);
    const cos::Dictionary* dict = detail::dict_of(object);
    if (dict) hashes.add_references(*dict, out);
    // Added even when the object is no dictionary, though the chain ends there.
    out.add(hashes.of(ref, object));
    if (dict) {
      if (const std::optional<cos::ObjectId> parent = dict->get_reference("Parent"))
        next = ObjRef::of(*parent);
    }
  }
}

// These two kinds have named states, and so get a dictionary under /N and an /AS. A push button
// has one plain stream and is left out.
bool is_button(FieldKind kind) { return kind == FieldKind::CheckBox || kind == FieldKind::Radio; }

// The state a check box or radio widget shows.
std::string shown_state(const Field& field, const Widget& widget) {
  // The widget's own state goes before the field's value. With no state and the value "Yes", a
  // widget whose on state is "Yes" shows it and one with "No" shows Off. If the on state is
  // unknown, a check box takes the value as it is and a radio widget shows Off.
  if (widget.state) return *widget.state;
  if (!field.values.empty() && !field.values[0].empty() && field.values[0] != "Off") {
    const std::string& value = field.values[0];
    if ((widget.on_state && *widget.on_state == value) ||
        (!widget.on_state && field.kind == FieldKind::CheckBox)) {
      return value;
    }
  }
  return "Off";
}

void remember(AppearanceCache& cache, ObjRef widget, const Fingerprint& dependencies,
              const cos::Stream& appearance) {
  const std::uint64_t length = appearance.data.size();
  // A full cache is emptied as a whole rather than entry by entry. With a limit of 100, a total of
  // 90 and a new stream of 20, everything goes and the total becomes 20. A stream larger than the
  // limit is still stored, and the next new one clears it.
  if (cache.total_bytes + length > cache.max_bytes) {
    cache.entries.clear();
    cache.total_bytes = length;
  } else {
    cache.total_bytes += length;
    if (auto old = cache.entries.find(widget); old != cache.entries.end()) {
      // The replaced entry's bytes come off the total; the minimum keeps the unsigned subtraction
      // from wrapping below zero.
      cache.total_bytes -=
          std::min(cache.total_bytes, static_cast<std::uint64_t>(old->second.appearance.data.size()));
    }
  }
  cache.entries.insert_or_assign(widget, AppearanceCache::Entry{dependencies, appearance});
}

}  // namespace

// Starts from a copy of the widget's present AP and lays the new entries over it. The document is
// only read; the caller stores the result.
cos::Dictionary merge_ap(const cos::Document& document, ObjRef widget, const cos::Dictionary& new_ap) {
  cos::Dictionary merged;
  const cos::ObjectPtr object = document.get_object(widget.num, widget.generation);
  if (const cos::Dictionary* dict = detail::dict_of(object)) {
    const cos::ObjectPtr ap = detail::resolved(document, *dict, "AP");
    if (const cos::Dictionary* old = detail::dict_of(ap)) merged = *old;
  }
  const cos::Object* n = new_ap.get("N");
  const cos::Dictionary* states = n ? n->as_dictionary() : nullptr;
  // Rollover and down appearances show the old look, so they stay only for states the new /N has.
  // An old /D with Yes and Off beside a new /N with Yes keeps Yes alone; a new /N that is a single
  // stream drops both keys.
  for (std::string_view key : {"D", "R"}) {
    if (!merged.contains(key)) continue;
    std::optional<cos::Dictionary> kept;
    if (states) {
      const cos::ObjectPtr old_states = detail::resolved(document, merged, key);
      if (const cos::Dictionary* old = old_states ? old_states->as_dictionary() : nullptr) {
        cos::Dictionary filtered;
        for (const cos::Dictionary::Entry& entry : old->entries()) {
          if (states->contains(entry.key)) filtered.set(entry.key, entry.value);
        }
        // With no state left, the key is removed rather than kept as an empty dictionary.
        if (!filtered.empty()) kept = std::move(filtered);
      }
    }
    if (kept) {
      merged.set(std::string(key), cos::Object::dictionary(std::move(*kept)));
    } else {
      merged.remove(key);
    }
  }
  // Replaces whole keys, so the states of an old /N are not merged into the new one.
  for (const cos::Dictionary::Entry& entry : new_ap.entries()) merged.set(entry.key, entry.value);
  return merged;
}

std::optional<cos::Document> draw_missing(const cos::Document& document, AppearanceCache& cache) {
  return draw_missing(document, read_form(document), cache);
}

// Returns none when no widget had to be drawn. The form must have been read from this same
// document, since its object numbers are looked up in it.
std::optional<cos::Document> draw_missing(const cos::Document& document, const Form& form,
                                          AppearanceCache& cache) {
  const bool need = need_appearances(document);
  // Both helpers remember what they read, so they are tied to the input document, which does not
  // change during the pass, and not to the output.
  ObjectHashes hashes(document);
  DrFonts fonts(document);
  std::optional<Fingerprint> form_print;
  std::optional<cos::Document> output;

  for (const Field& field : form.fields) {
    // Signature fields are left alone, even when they have no appearance.
    if (field.kind == FieldKind::Signature) continue;
    for (const Widget& widget : field.widgets) {
      const cos::ObjectPtr object = document.get_object(widget.object.num, widget.object.generation);
      const cos::Dictionary* wdict = detail::dict_of(object);
      cos::ObjectPtr n;
      if (wdict) {
        const cos::ObjectPtr ap = detail::resolved(document, *wdict, "AP");
        if (const cos::Dictionary* ap_dict = detail::dict_of(ap))
          n = detail::resolved(document, *ap_dict, "N");
        // An object that cannot be loaded counts as absent.
        if (n && n->is_null()) n.reset();
      }

      const std::string state = is_button(field.kind) ? shown_state(field, widget) : std::string();
      bool draw = !n;
      switch (field.kind) {
        case FieldKind::Text:
        case FieldKind::Combo:
        case FieldKind::List:
          // When the form asks for new appearances, text and choice fields are drawn again even if
          // they have one.
          draw = draw || need;
          break;
        case FieldKind::CheckBox:
        case FieldKind::Radio:
          // An existing button appearance is replaced on request only when the widget has an MK
          // dictionary.
          if (!draw && need && wdict)
            draw = detail::dict_of(detail::resolved(document, *wdict, "MK")) != nullptr;
          // Also draws when /N has states but not the one shown, for example state Yes with only
          // Off present. A missing Off is accepted, since an unmarked button then simply shows
          // nothing.
          if (!draw && n && n->as_dictionary() && state != "Off") {
            draw = !n->as_dictionary()->contains(decode_name_escapes(state));
          }
          break;
        default:
          // A push button that has an appearance keeps it, even when the form asks for new ones.
          break;
      }
      if (!draw) continue;

      // Computed at the first widget drawn and then shared, so a form with nothing to draw skips
      // the cost.
      if (!form_print) form_print = form_fingerprint(hashes);
      Combined dependencies;
      // The parts go in the same order on every pass, because the combination depends on order.
      add_widget_chain(hashes, widget.object, dependencies);
      dependencies.add(*form_print);
      dependencies.add(record_fingerprint(field, widget, state));

      cos::Stream appearance;
      // The widget's reference only finds the entry; the fingerprint decides whether it still
      // holds.
      if (auto cached = cache.entries.find(widget.object);
          cached != cache.entries.end() && cached->second.dependencies == dependencies.value()) {
        ++cache.hits;
        appearance = cached->second.appearance;
      } else {
        ++cache.misses;
        const cos::Dictionary widget_dict = wdict ? *wdict : cos::Dictionary();
        if (is_button(field.kind)) {
          appearance =
              check_glyph_ap(document, widget, widget_dict, field.kind, state, field.default_appearance);
        } else if (field.kind == FieldKind::PushButton) {
          appearance = button_face(fonts, widget, widget_dict, field.default_appearance).stream;
        } else {
          appearance = text_field_ap(fonts, field, widget, field.values, true).stream;
        }
        remember(cache, widget.object, dependencies.value(), appearance);
      }

      // Copied once, at the first widget drawn; later widgets add to the same copy.
      if (!output) output = document;
      const cos::Object reference =
          cos::Object::reference(output->add_object(cos::Object::stream(std::move(appearance))));
      cos::Dictionary new_ap;
      if (is_button(field.kind)) {
        cos::Dictionary states;
        // Holds the shown state alone. The name is decoded because dictionary keys hold plain
        // bytes.
        states.set(decode_name_escapes(state), reference);
        new_ap.set("N", cos::Object::dictionary(std::move(states)));
      } else {
        new_ap.set("N", reference);
      }
      // Merges against the output, so that a widget object met twice keeps what the first round
      // wrote.
      cos::Dictionary merged = merge_ap(*output, widget.object, new_ap);

      // Edits a copy and puts it back, so the object changes in one step and the input's value is
      // untouched.
      cos::Object updated = *output->get_object(widget.object.num, widget.object.generation);
      cos::Dictionary* target = updated.as_dictionary();
      if (!target && updated.as_stream()) target = &updated.as_stream()->dict;
      if (!target) continue;
      target->set("AP", cos::Object::dictionary(std::move(merged)));
      // Has to name the key entered under /N above, because a viewer picks the stream by /AS.
      if (is_button(field.kind)) target->set("AS", cos::Object::name(decode_name_escapes(state)));
      (void)output->replace_object(widget.object.num, widget.object.generation, std::move(updated));
    }
  }
  return output;
}

// Uses a cache that ends with the call, so nothing is carried over to a later one.
std::optional<cos::Document> draw_missing_if_needed(const cos::Document& document) {
  AppearanceCache cache;
  return draw_missing(document, cache);
}

}  // namespace vexa::forms::appearance

namespace vexa::forms {

bool need_appearances(const cos::Document& document) {
  const appearance::detail::FormDictionary form = appearance::detail::acroform_dict(document);
  if (!form.dict) return false;
  const cos::ObjectPtr value = appearance::detail::resolved(document, *form.dict, "NeedAppearances");
  // Only a boolean true counts; a missing entry or a value of another type means false.
  return value && value->as_bool() == true;
}

// Each step that fails, from a missing catalog to metadata that cannot be decoded within
// kMaxMetadataBytes, answers false.
bool declares_pdfa(const cos::Document& document) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return false;
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* dict = detail::dict_of(catalog);
  if (!dict) return false;
  const cos::ObjectPtr metadata = appearance::detail::resolved(document, *dict, "Metadata");
  const cos::Stream* stream = metadata ? metadata->as_stream() : nullptr;
  if (!stream) return false;
  const std::expected<cos::Bytes, cos::Error> bytes = stream->decode(kMaxMetadataBytes);
  if (!bytes) return false;
  // A plain byte search for the property's name; the XML is not parsed and the value is not read.
  return cos::as_chars(*bytes).find("pdfaid:part") != std::string_view::npos;
}

std::vector<UndrawnField> undrawn_report(const cos::Document& document) {
  return undrawn_report(document, read_form(document));
}

std::vector<UndrawnField> undrawn_report(const cos::Document& document, const Form& form) {
  std::vector<UndrawnField> report;
  for (const Field& field : form.fields) {
    for (const Widget& widget : field.widgets) {
      const cos::ObjectPtr object = document.get_object(widget.object.num, widget.object.generation);
      const cos::Dictionary* dict = detail::dict_of(object);
      if (!dict) continue;
      // Reads the mark from the widget's dictionary, so the report covers what earlier drawings
      // left there and draws nothing itself.
      if (const std::optional<char32_t> c = fonts::pdf::undrawn_char(*dict)) {
        report.push_back({field.name, *c});
        // One entry per field is enough: the first marked widget supplies the character and the
        // rest are skipped.
        break;
      }
    }
  }
  return report;
}

}  // namespace vexa::forms
