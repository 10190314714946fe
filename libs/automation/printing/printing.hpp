// The printing tools: printers lists the spooler's printers,
// printer_options one printer's driver options, and doc_print turns an
// open document into a print-ready PDF that it saves or sends to a printer.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "automation/tool_error.hpp"
#include "engine/session.hpp"
#include "print/error.hpp"

namespace vexa::automation::printing {

// A printing error as an invalid-argument error with its text.
ToolError print_error(const print::PrintError& error);

JsonAnswer printers(engine::Session& session, const nlohmann::json& args);
JsonAnswer printer_options(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_print(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::printing
