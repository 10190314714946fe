// The form work an edit does after the dispatcher changed the working model
// and before it is committed: the XFA data written back from the fields,
// the change, exit and validate scripts of the fields the edit filled in,
// the form's calculations, and the XFA form laid out again when a
// multi-line text decides its size.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "xfa/model/template.hpp"

namespace vexa::engine::forms {

// The time allowance of an edit's script batch, in milliseconds per
// script second.
inline constexpr std::uint64_t kEditBatchMillisPerSecond = 3'000;

// Writes the model's field values into its XFA data in one write: `form` is
// the template the scripts run against (the model's own is read when there
// is none), `writer_state` the datasets object the previous write of this
// edit stored, updated here. The write's notices are the answer; a failure
// is WriteFailed.
std::expected<std::vector<std::string>, Error> write_xfa_data(cos::Document& model, const xfa::Template* form,
                                                              std::optional<cos::ObjectId>& writer_state);

// The XFA facts of the edit context before the dispatcher runs: the form's
// script session while JavaScript is on and the document's scripts are
// not off, whether the document holds a laid-out XFA form, and else whether
// it is a static XFA form, whose data takes the fields' values. A document
// without an AcroForm is settled without reading anything more.
void prepare_xfa_context(const OpenDocument& document, const cos::Document& working, bool javascript_on,
                         EditContext& context);

// The form steps after the dispatcher: the XFA data written back before the
// scripts (with a script session), the scripts of the filled fields and the
// calculations, then the data written back again and the XFA text laid out
// again. The answer is the XFA notices for the edit's warnings; a layout
// turns `refresh` into a full one. A value a change or validate script
// refuses fails the edit (Forms) and leaves the model as the dispatcher
// left it; any other script failure is a notice of the context.
std::expected<std::vector<std::string>, Error> run_form_edit_steps(cos::Document& working, const EditOp& op,
                                                                   RefreshKind& refresh,
                                                                   EditContext& context);

}  // namespace vexa::engine::forms
