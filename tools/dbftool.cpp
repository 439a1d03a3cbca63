// dbftool's entry point: the command line (see dbftool.h for the commands).
// Exit status: 0 on success, 1 for an error of the engine or the files,
// 2 for a mistake in the arguments or the input, 3 when verify finds
// problems, CLI11's codes for a command line it cannot parse.
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/dbftool.h"

namespace tools {
namespace {

constexpr int kEngineError = 1;
constexpr int kUsageError = 2;

// Accepts decimal or 0x-prefixed hexadecimal ("0x25").
int ParseDriver(const std::string& text) {
  size_t used = 0;
  int value = -1;
  try {
    value = std::stoi(text, &used, 0);
  } catch (const std::logic_error&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < 0) {
    throw EUsageError("language driver \"" + text + "\" is not a number");
  }
  return value;
}

int Run(int argc, char** argv) {
  CLI::App app{"Reads and writes dBase tables."};
  app.require_subcommand(1);
  std::string table, filter, driver_text, tag;
  TCreateOptions create;

  CLI::App* info = app.add_subcommand("info", "Describe a table as JSON.");
  info->add_option("TABLE", table, "The .dbf file")->required();

  CLI::App* dump =
      app.add_subcommand("dump", "Print every record as one JSON line.");
  dump->add_option("TABLE", table, "The .dbf file")->required();
  dump->add_option("--filter", filter, "Only records for which EXPR is true");

  CLI::App* make = app.add_subcommand("create", "Create an empty table.");
  make->add_option("TABLE", table, "The .dbf file to create")->required();
  make->add_option("--level", create.level, "3, 4, 7 or 25 (FoxPro)")
      ->capture_default_str();
  make->add_option("--fields", create.fields,
                   "NAME:TYPE:LENGTH[:DECIMALS],... with the dBase type "
                   "letter")
      ->required();
  auto* code_page = make->add_option(
      "--code-page", create.code_page,
      "Code page of the text (default: the workstation's language driver)");
  make->add_option("--driver", driver_text, "Language driver id (0x25 ...)")
      ->excludes(code_page);

  CLI::App* append = app.add_subcommand(
      "append", "Append the JSON lines on standard input as records.");
  append->add_option("TABLE", table, "The .dbf file")->required();

  CLI::App* keys = app.add_subcommand(
      "keys", "Print a tag's entries in its order: key, tab, record number.");
  keys->add_option("TABLE", table, "The .dbf file")->required();
  keys->add_option("TAG", tag,
                   "A tag of the production index, or a single index file")
      ->required();

  CLI::App* verify = app.add_subcommand(
      "verify", "Check every index tree against the records.");
  verify->add_option("TABLE", table, "The .dbf file")->required();

  CLI::App* reindex = app.add_subcommand(
      "reindex", "Rebuild every tag of the production index.");
  reindex->add_option("TABLE", table, "The .dbf file")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  try {
    std::ios::sync_with_stdio(false);
    if (*info) return RunInfo(table, std::cout);
    if (*dump) return RunDump(table, filter, std::cout);
    if (*make) {
      if (!driver_text.empty()) create.driver = ParseDriver(driver_text);
      return RunCreate(table, create);
    }
    if (*keys) return RunKeys(table, tag, std::cout);
    if (*verify) {
      int status = RunVerify(table, std::cout);
      if (status != 0) {
        std::cerr << "dbftool: " << table
                  << ": the indexes disagree with the records\n";
      }
      return status;
    }
    if (*reindex) return RunReindex(table, std::cout);
    return RunAppend(table, std::cin, std::cout);
  } catch (const EUsageError& e) {
    std::cout.flush();
    std::cerr << "dbftool: " << e.what() << '\n';
    return kUsageError;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "dbftool: " << table << ": " << e.what() << '\n';
    return kEngineError;
  }
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) { return tools::Run(argc, argv); }
