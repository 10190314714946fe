// The edit dispatcher: each family of edit kinds has its arms in a source
// of its own (dispatch_<family>.cpp), each arm deriving the arguments of one
// operation of the module that owns the change, calling it on the working
// model and wrapping its error in the session's error. A batch of
// operations is carried out here, one operation after the other.
#include "engine/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>

#include "annot/create.hpp"
#include "engine/dispatch_arms.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/form_script_host.hpp"
#include "engine/page_scan.hpp"
#include "forms/author/create.hpp"
#include "forms/author/properties.hpp"
#include "forms/fields/values.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/fill/script_host.hpp"
#include "pages/tree_repair.hpp"

namespace vexa::engine {

namespace dispatching {

// The host through which filling runs the custom field scripts: the
// engine's JavaScript host over the form's script facts when the context
// carries them (JavaScript is on), else the form layer's host that runs
// nothing, which is stateless and so shared.
vexa::forms::ScriptHost& script_host(EditContext& context) {
  static vexa::forms::NoScripts none;
  if (context.form_facts) return *context.form_facts;
  return none;
}

const vexa::forms::Form* found_form(const cos::Document& model, const EditContext& context) {
  if (!context.form || !context.form_state) return nullptr;
  const auto changed = model.changed_since(*context.form_state, 0);
  return changed && changed->empty() ? context.form.get() : nullptr;
}

// A fresh stamp for one call of a comment operation.
annot::EditStamp fresh_stamp(EditContext& context) {
  CommentStamp stamp = new_comment_stamp(context);
  return annot::EditStamp{std::move(stamp.id), std::move(stamp.modified)};
}

}  // namespace dispatching

namespace {

std::uint64_t mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// The answer of a kind whose module is not part of the program yet.
std::expected<void, Error> not_available(const EditOp& op) {
  return std::unexpected(Error::failed(fmt::format("{} is not available yet", op.label().text)));
}

}  // namespace

CommentStamp new_comment_stamp(EditContext& context) {
  const std::uint64_t s = context.seed + context.id_counter * kGolden;
  context.id_counter += 2;
  const std::uint64_t p = mix(s + kGolden);
  const std::uint64_t q = mix(s + 2 * kGolden);
  CommentStamp stamp;
  stamp.id = fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", p >> 32, (p & 0xFFFFFFFFull) >> 16,
                         p & 0xFFF, ((q >> 48) & 0x3FFF) | 0x8000, q & 0xFFFFFFFFFFFFull);
  stamp.modified = context.modification_date;
  return stamp;
}

std::uint64_t edit_seed(std::uint64_t document_id, std::uint64_t edit_counter,
                        std::optional<std::int64_t> seconds, std::uint32_t nanoseconds) {
  std::uint64_t seed = kGolden ^ (document_id << 48) ^ edit_counter;
  if (seconds) {
    const auto t = static_cast<std::uint64_t>(*seconds);
    seed ^= (t << 17) | (t >> 47);
    seed ^= static_cast<std::uint64_t>(nanoseconds) << 32;
  }
  return seed;
}

std::vector<std::uint64_t> all_page_indexes(std::uint64_t count) {
  std::vector<std::uint64_t> indexes(count);
  for (std::uint64_t i = 0; i < count; ++i) indexes[i] = i;
  return indexes;
}

std::expected<cos::Document, SourceError> open_cos_file(const SharedFile& bytes) {
  try {
    auto document = cos::Document::open(bytes, kSourceDecodeLimit);
    if (!document) return std::unexpected(SourceError{SourceError::Kind::Other, document.error().fmt()});
    // A tree that lists no pages is read as the page objects the file holds,
    // as every other reader reads it.
    if (const std::size_t found = find_pages_by_scan(*document); found > 0) {
      document->push_warning(pages_found_by_scan(found));
    }
    // Pages are copied by object: a page named at two places, or written
    // inside /Kids, must be an object of its own first.
    for (std::string& text : pages::repair_tree(*document)) document->push_warning(std::move(text));
    return std::move(*document);
  } catch (...) {
    return std::unexpected(SourceError{SourceError::Kind::Other, "the file could not be read"});
  }
}

std::expected<cos::Document, Error> open_source_pdf(std::string_view name, const SharedFile& bytes) {
  auto document = open_cos_file(bytes);
  if (!document)
    return std::unexpected(Error::cannot_use(fmt::format("{}: {}", name, document.error().fmt())));
  return std::move(*document);
}

std::string display_file_name(std::string_view name) {
  const std::filesystem::path path(name);
  const std::string last = path.filename().string();
  if (last.empty() || last == "." || last == "..") return std::string(name);
  const auto dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0) return last;
  return last.substr(0, dot);
}

std::expected<void, Error> Session::dispatch_edit(cos::Document& model, const EditOp& op,
                                                  EditContext& context) {
  using namespace dispatching;
  using Family = FamilyOutcome (*)(cos::Document&, const EditOp&, EditContext&);
  static constexpr std::array<Family, 10> kFamilies = {
      page_edit, document_edit, comment_edit, mark_edit, text_edit,
      image_edit, added_item_edit, form_edit, tag_edit, redaction_edit};
  for (const Family family : kFamilies) {
    if (FamilyOutcome done = family(model, op, context)) return std::move(*done);
  }
  using E = EditOp;
  if (const E::Batch* batch = op.as<E::Batch>()) {
    const E::Batch& o = *batch;
    // Values filled in together are set with one reading of the
    // form and one recalculation after the last of them.
    const bool fills = !o.ops.empty() && std::ranges::all_of(o.ops, [](const EditOp& inner) {
      return inner.is<E::FillField>();
    });
    if (fills) {
      std::vector<std::pair<std::string, vexa::forms::FieldValue>> entries;
      entries.reserve(o.ops.size());
      for (const EditOp& inner : o.ops) {
        const E::FillField& fill = *inner.as<E::FillField>();
        entries.emplace_back(fill.name, fill.value);
      }
      return fill_fields(model, std::move(entries), context);
    }
    // Fields added together (a table of fields) are named with one
    // reading of the form and drawn after the last of them.
    const bool adds = !o.ops.empty() && std::ranges::all_of(o.ops, [](const EditOp& inner) {
      return inner.is<E::AddField>();
    });
    if (adds) {
      vexa::forms::author::FieldBatch batch(model);
      for (const EditOp& inner : o.ops) {
        const E::AddField& add = *inner.as<E::AddField>();
        auto added = batch.add(add.page, add.rect, add.kind, add.name);
        if (!added) return formed(std::move(added));
      }
      return formed(batch.finish());
    }
    // Properties of many fields are changed with one reading of the
    // form and, when a calculation changed, one recalculation.
    const bool properties = !o.ops.empty() && std::ranges::all_of(o.ops, [](const EditOp& inner) {
      return inner.is<E::SetFieldProperties>();
    });
    if (properties) {
      std::vector<std::pair<std::string, vexa::forms::author::FieldChanges>> changes;
      changes.reserve(o.ops.size());
      for (const EditOp& inner : o.ops) {
        const E::SetFieldProperties& change = *inner.as<E::SetFieldProperties>();
        changes.emplace_back(change.name, change.changes);
      }
      return formed(vexa::forms::author::set_many_field_properties(model, changes, script_host(context)));
    }
    for (const EditOp& inner : o.ops) {
      if (auto done = dispatch_edit(model, inner, context); !done) return done;
    }
    return {};
  }
  return not_available(op);
}

}  // namespace vexa::engine
