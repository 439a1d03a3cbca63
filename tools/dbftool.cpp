// dbftool's entry point: the command line (see dbftool.h for the commands).
// Exit status: 0 on success (help included), 1 for an error of the engine
// or the files, 2 for a mistake in the arguments or the input (a command
// line CLI11 cannot parse too), 3 when verify finds problems.
#include "tools/dbftool.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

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

constexpr const char kFooter[] =
    "Exit status: 0 success; 1 the engine or a file failed; 2 a mistake in\n"
    "the command line or the input; 3 verify found problems.";

// What a command line that cannot be parsed prints: CLI11's message and
// where the help of the command in question is.
std::string FailureMessage(const CLI::App* app, const CLI::Error& e) {
  std::string help = "dbftool --help";
  std::vector<CLI::App*> chosen = app->get_subcommands();
  if (!chosen.empty()) {
    help = "dbftool " + chosen.front()->get_name() + " --help";
  }
  // CLI11 speaks of subcommands; here they are commands.
  std::string message = e.what();
  const std::string word = "subcommand";
  if (size_t at = message.find(word); at != std::string::npos) {
    message.replace(at, word.size(), "command");
  }
  return "dbftool: " + message + "\n\"" + help + "\" lists the options.\n";
}

CLI::App* AddCommand(CLI::App& app, const std::string& name,
                     const std::string& description) {
  CLI::App* command = app.add_subcommand(name, description);
  command->group("Commands");
  return command;
}

// The table every command works on.
void AddTable(CLI::App* command, std::string& table,
              const std::string& description = "The table (.dbf file)") {
  command->add_option("TABLE", table, description)->required()->type_name("");
}

// A first argument that names no command: CLI11 would only say that a
// command is missing.
bool IsUnknownCommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == argv[1]) return false;
  }
  return true;
}

// What the command line gave.
struct TArgs {
  std::string table, filter, driver_text, tag;
  TCreateOptions create;
};

// The commands, their arguments and their help.
void DeclareCommands(CLI::App& app, TArgs& args) {
  // Subcommands copy these when they are added. Descriptions are kept to
  // one line of 80 columns.
  app.footer(std::string("\"dbftool COMMAND --help\" lists the options of "
                         "a command.\n") +
             kFooter);
  app.failure_message(FailureMessage);
  app.get_formatter()->column_width(24);
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");
  app.require_subcommand(1);

  CLI::App* info = AddCommand(
      app, "info", "Describe a table as JSON: fields, tags, record count.");
  AddTable(info, args.table);

  CLI::App* dump = AddCommand(
      app, "dump", "Print each record as a JSON line, in file order.");
  AddTable(dump, args.table);
  dump->add_option("--filter", args.filter,
                   "Only records for which EXPR is true: 'TIPO = \"E\"'")
      ->type_name("EXPR");

  CLI::App* make =
      AddCommand(app, "create", "Create an empty table (and its memo file).");
  AddTable(make, args.table, "The .dbf file to create (must not exist)");
  make->add_option("--level", args.create.level,
                   "3, 4 (the default), 7 or 25 (FoxPro)")
      ->type_name("N");
  make->add_option("--fields", args.create.fields,
                   "NAME:TYPE:LEN[:DEC],... with dBase type letters")
      ->type_name("LIST")
      ->required();
  auto* code_page =
      make->add_option("--code-page", args.create.code_page,
                       "Text code page, e.g. 850 (default: the workstation's)");
  code_page->type_name("CP");
  make->add_option("--driver", args.driver_text,
                   "Language driver id, decimal or hex (0x57)")
      ->type_name("ID")
      ->excludes(code_page);

  CLI::App* append = AddCommand(
      app, "append", "Append JSON lines from standard input as records.");
  AddTable(append, args.table);

  CLI::App* keys = AddCommand(
      app, "keys", "Print a tag's keys in order with their record numbers.");
  AddTable(keys, args.table);
  keys->add_option("TAG", args.tag,
                   "A production index tag, or an .ndx or .mdx file")
      ->required()
      ->type_name("");

  AddTable(
      AddCommand(app, "verify", "Check the index trees against the records."),
      args.table);
  AddTable(
      AddCommand(app, "reindex", "Rebuild every tag of the production index."),
      args.table);
  // The commands' own help ends with the exit codes alone.
  for (CLI::App* command : app.get_subcommands({})) command->footer(kFooter);
}

// Runs the command the parsed line chose; throws what the command throws.
int RunCommand(const CLI::App& app, TArgs& args) {
  const std::string& table = args.table;
  if (app.got_subcommand("info")) return RunInfo(table, std::cout);
  if (app.got_subcommand("dump")) return RunDump(table, args.filter, std::cout);
  if (app.got_subcommand("create")) {
    if (!args.driver_text.empty()) {
      args.create.driver = ParseDriver(args.driver_text);
    }
    return RunCreate(table, args.create);
  }
  if (app.got_subcommand("keys")) return RunKeys(table, args.tag, std::cout);
  if (app.got_subcommand("verify")) {
    int status = RunVerify(table, std::cout);
    if (status != 0) {
      std::cerr << "dbftool: " << table
                << ": the indexes disagree with the records\n";
    }
    return status;
  }
  if (app.got_subcommand("reindex")) return RunReindex(table, std::cout);
  return RunAppend(table, std::cin, std::cout);
}

int Run(int argc, char** argv) {
  CLI::App app{
      "dbftool: reads, writes and checks dBase tables (levels 3, 4, 7 and\n"
      "FoxPro) and their index files.",
      "dbftool"};
  TArgs args;
  DeclareCommands(app, args);
  if (argc < 2) {
    std::cerr << app.help();
    return kUsageError;
  }
  if (IsUnknownCommand(app, argc, argv)) {
    std::cerr << "dbftool: unknown command \"" << argv[1]
              << "\"\n\"dbftool --help\" lists the commands.\n";
    return kUsageError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help asked for exits 0; every other mistake is a usage error.
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
  try {
    std::ios::sync_with_stdio(false);
    return RunCommand(app, args);
  } catch (const EUsageError& e) {
    std::cout.flush();
    std::cerr << "dbftool: " << e.what() << '\n';
    return kUsageError;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "dbftool: " << args.table << ": " << e.what() << '\n';
    return kEngineError;
  }
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) { return tools::Run(argc, argv); }
