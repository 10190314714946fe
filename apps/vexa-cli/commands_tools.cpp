// vexa-cli tools: the catalogue of automation tools with their input
// schemas, as one indented JSON document.
#include "args.hpp"
#include "automation/catalogue.hpp"
#include "commands.hpp"
#include "json.hpp"

namespace vexa::cli::commands {

Outcome tools(Words words, Console& console) {
  if (auto refused = refuse_extra_positional("tools", words, 0, "tools takes no arguments"); !refused)
    return refused;
  Json list = Json::array();
  for (const automation::ToolEntry& row : automation::tools::CATALOGUE.rows()) {
    Json entry = Json::object();
    entry["name"] = row.name;
    entry["description"] = row.description;
    entry["read_only"] = row.read_only;
    entry["command"] = row.command ? Json(*row.command) : Json(nullptr);
    entry["input_schema"] = row.input_schema;
    list.push_back(std::move(entry));
  }
  return print_stdout(console, json_text(list, JsonForm::Indented));
}

}  // namespace vexa::cli::commands
