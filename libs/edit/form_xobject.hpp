// Entering a Form XObject that content draws with `Do`: its decoded content,
// its matrix in page space and its resources, read under the decode budget
// and form limits shared by every form of one walk over a page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit {

// Forms drawn inside each other that a walk follows.
inline constexpr std::size_t kMaxFormDepth = 50;
// Forms one walk over a page enters in all.
inline constexpr std::uint64_t kMaxFormsEntered = 50'000;

// What one walk over a page and the forms it draws may read.
struct ContentBudget {
  cos::StreamBudget bytes = content_budget();
  std::uint64_t forms_entered = 0;
  // Set once a form was skipped because a limit was reached or the bytes
  // ran out; a later form within the limits is still read.
  bool skipped = false;
};

// A form entered.
struct FormContent {
  // The decoded content; empty when the stream could not be decoded while
  // the budget still had bytes.
  cos::Bytes data;
  // The form's /Matrix applied before the matrix it is drawn under.
  content::Matrix matrix{1, 0, 0, 1, 0, 0};
  // The form's own /Resources, none when it has none.
  std::optional<cos::Dictionary> resources;
  cos::Stream stream;
  cos::ObjectId id;
};

// The form that `Do /name` draws from `resources` under `ctm`. None when the
// /XObject entry is not a reference to a Form stream, the form is already
// on `stack` (drawing itself), or a limit of `budget` stops it (then
// `budget.skipped` is set).
std::optional<FormContent> read_form_xobject(const cos::Document& document, const cos::Dictionary& resources,
                                             std::string_view name, const content::Matrix& ctm,
                                             std::span<const cos::ObjectId> stack, ContentBudget& budget);

}  // namespace vexa::edit
