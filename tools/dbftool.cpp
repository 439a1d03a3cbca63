// dbftool's entry point: the command line (see dbftool.h for the commands).
// Exit status, the same for every command: 0 done (help included), 1
// nothing found or data refused, 2 a mistake in the command line (one
// CLI11 cannot parse too), 3 a file missing, damaged or in use.
#include "tools/dbftool.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

namespace tools {
namespace {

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

// How long a command waits for another program's lock unless told.
constexpr double kDefaultLockTimeoutSeconds = 10.0;

constexpr const char kFooter[] =
    "Exit status: 0 done; 1 nothing found, or data refused (nothing was\n"
    "written); 2 a mistake in the command line; 3 a file missing, damaged or\n"
    "in use (verify and repair: damage found).";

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
  std::string table, filter, driver_text, tag, name, expression, key, high;
  std::string format = "json", set, dialect = "sqlite", sql_table;
  TCreateOptions create;
  TTagOptions tag_options;
  TAlterOptions alter;
  double lock_timeout = kDefaultLockTimeoutSeconds;
  TNdxList ndx;
  bool unique = false;
};

// Options several commands share.
void AddFilter(CLI::App* command, TArgs& args, bool required) {
  auto* option =
      command
          ->add_option("--filter", args.filter,
                       "Only records for which EXPR is true: 'TIPO = \"E\"'")
          ->type_name("EXPR");
  if (required) option->required();
}

void AddFormat(CLI::App* command, TArgs& args) {
  command->add_option("--format", args.format, "json (the default) or csv")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"json", "csv"}));
}

void AddNdx(CLI::App* command, TArgs& args) {
  command
      ->add_option("--ndx", args.ndx,
                   "Single index files (.ndx) to keep up to date as well")
      ->type_name("FILE.ndx")
      ->expected(1, -1);
}

void AddTagArgument(CLI::App* command, TArgs& args) {
  command
      ->add_option("TAG", args.tag, "A production index tag, or an .ndx file")
      ->required()
      ->type_name("");
}

void DeclareReadingCommands(CLI::App& app, TArgs& args) {
  CLI::App* info = AddCommand(
      app, "info", "Describe a table as JSON: fields, tags, record count.");
  AddTable(info, args.table);

  CLI::App* dump = AddCommand(
      app, "dump", "Print records as JSON lines or CSV (file or tag order).");
  AddTable(dump, args.table);
  AddFilter(dump, args, false);
  dump->add_option("--tag", args.tag, "Print in the order of this tag")
      ->type_name("TAG");
  AddFormat(dump, args);

  CLI::App* count =
      AddCommand(app, "count", "Count the records (that a filter accepts).");
  AddTable(count, args.table);
  AddFilter(count, args, false);

  CLI::App* seek = AddCommand(
      app, "seek", "Print the records whose key begins with (or is) KEY.");
  AddTable(seek, args.table);
  AddTagArgument(seek, args);
  seek->add_option("KEY", args.key,
                   "Text (a prefix), a number, or a date YYYY-MM-DD")
      ->required()
      ->type_name("");
  AddFormat(seek, args);

  CLI::App* range = AddCommand(
      app, "range", "Print the records with keys from LOW to HIGH, in order.");
  AddTable(range, args.table);
  AddTagArgument(range, args);
  range->add_option("LOW", args.key, "The lowest key")
      ->required()
      ->type_name("");
  range->add_option("HIGH", args.high, "The highest key (text: a prefix)")
      ->required()
      ->type_name("");
  AddFormat(range, args);

  CLI::App* keys = AddCommand(
      app, "keys", "Print a tag's keys in order with their record numbers.");
  AddTable(keys, args.table);
  keys->add_option("TAG", args.tag,
                   "A production index tag, or an .ndx or .mdx file")
      ->required()
      ->type_name("");

  CLI::App* sql = AddCommand(
      app, "sql", "Print SQL that loads the live records into a database.");
  AddTable(sql, args.table);
  sql->add_option("--dialect", args.dialect, "sqlite (the default) or postgres")
      ->type_name("NAME")
      ->check(CLI::IsMember({"sqlite", "postgres"}));
  sql->add_option("--table", args.sql_table,
                  "Name of the SQL table (default: the file's name)")
      ->type_name("NAME");
}

void DeclareWritingCommands(CLI::App& app, TArgs& args) {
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
      app, "append", "Append records from standard input (JSON lines or CSV).");
  AddTable(append, args.table);
  AddFormat(append, args);
  AddNdx(append, args);

  CLI::App* update =
      AddCommand(app, "update", "Set fields in the records a filter accepts.");
  AddTable(update, args.table);
  AddFilter(update, args, true);
  update
      ->add_option("--set", args.set, "The fields to set: '{\"TIPO\": \"S\"}'")
      ->type_name("JSON")
      ->required();
  AddNdx(update, args);

  for (const char* name : {"delete", "recall"}) {
    CLI::App* mark =
        AddCommand(app, name,
                   std::string(name) == "delete"
                       ? "Mark the records a filter accepts as deleted."
                       : "Unmark the deleted records a filter accepts.");
    AddTable(mark, args.table);
    AddFilter(mark, args, true);
    AddNdx(mark, args);
  }

  CLI::App* pack = AddCommand(
      app, "pack", "Remove deleted records, compact the memo file (alone).");
  AddTable(pack, args.table);
  AddNdx(pack, args);
  CLI::App* zap =
      AddCommand(app, "zap", "Remove every record (needs the table alone).");
  AddTable(zap, args.table);
  AddNdx(zap, args);

  CLI::App* alter = AddCommand(
      app, "alter", "Rewrite the table with fields added, dropped, renamed.");
  AddTable(alter, args.table);
  alter->add_option("--add", args.alter.add, "A new field")
      ->type_name("NAME:TYPE:LEN[:DEC]");
  alter->add_option("--drop", args.alter.drop, "A field to remove")
      ->type_name("NAME");
  alter->add_option("--rename", args.alter.rename, "A field's new name")
      ->type_name("OLD=NEW");
  alter
      ->add_option("--ndx", args.alter.ndx,
                   "Single index files (.ndx) to build again as well")
      ->type_name("FILE.ndx")
      ->expected(1, -1);
}

void DeclareIndexCommands(CLI::App& app, TArgs& args) {
  AddTable(
      AddCommand(app, "verify", "Check the index trees against the records."),
      args.table);
  AddTable(
      AddCommand(app, "reindex", "Rebuild every tag of the production index."),
      args.table);
  AddTable(AddCommand(app, "repair",
                      "Rebuild the production index whatever its damage."),
           args.table);

  CLI::App* tag =
      AddCommand(app, "tag", "Add or drop a tag of the production index.");
  tag->require_subcommand(1);
  CLI::App* add =
      tag->add_subcommand("add", "Add a tag built from the records.");
  AddTable(add, args.table);
  add->add_option("NAME", args.name, "The tag's name (up to 10 characters)")
      ->required()
      ->type_name("");
  add->add_option("EXPR", args.expression, "The key expression: 'NUMERO'")
      ->required()
      ->type_name("");
  auto* unique = add->add_flag("--unique", args.tag_options.unique,
                               "Keep the first record of each key only");
  add->add_flag("--distinct", args.tag_options.distinct,
                "Refuse a second live record with the same key")
      ->excludes(unique);
  add->add_flag("--descending", args.tag_options.descending,
                "Keys from the highest down");
  add->add_option("--for", args.tag_options.for_expression,
                  "Only records for which EXPR is true: 'TIPO = \"E\"', "
                  "'.NOT. DELETED()'; the tag follows edits, deletions and "
                  "recalls")
      ->type_name("EXPR");
  CLI::App* drop = tag->add_subcommand("drop", "Remove a tag.");
  AddTable(drop, args.table);
  drop->add_option("NAME", args.name, "The tag's name")
      ->required()
      ->type_name("");

  CLI::App* ndx = AddCommand(app, "ndx", "Create a single index file (.ndx).");
  ndx->require_subcommand(1);
  CLI::App* create = ndx->add_subcommand("create", "Create FILE.ndx.");
  AddTable(create, args.table);
  create->add_option("FILE", args.name, "The .ndx file to create")
      ->required()
      ->type_name("");
  create->add_option("EXPR", args.expression, "The key expression")
      ->required()
      ->type_name("");
  create->add_flag("--unique", args.unique,
                   "Keep the first record of each key only");
}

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
  // Accepted before or after the command (the commands inherit fallthrough).
  app.fallthrough();
  app.add_option("--lock-timeout", args.lock_timeout,
                 "Seconds to wait for a lock another program holds, then "
                 "exit 3 (default 10)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 86400.0));
  DeclareReadingCommands(app, args);
  DeclareWritingCommands(app, args);
  DeclareIndexCommands(app, args);
  // The commands' own help ends with the exit codes alone.
  for (CLI::App* command : app.get_subcommands({})) {
    command->footer(kFooter);
    for (CLI::App* sub : command->get_subcommands({})) sub->footer(kFooter);
  }
}

TOutputFormat FormatOf(const TArgs& args) {
  return args.format == "csv" ? ofCsv : ofJson;
}

int RunIndexCommand(const CLI::App& app, TArgs& args) {
  const std::string& table = args.table;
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
  if (app.got_subcommand("repair")) {
    return RunRepair(table, std::cout, std::cerr);
  }
  if (app.got_subcommand("tag")) {
    const CLI::App* tag = app.get_subcommand("tag");
    if (tag->got_subcommand("add")) {
      return RunTagAdd(table, args.name, args.expression, args.tag_options,
                       std::cout);
    }
    return RunTagDrop(table, args.name, std::cout);
  }
  return RunNdxCreate(table, args.name, args.expression, args.unique,
                      std::cout);
}

// Runs the command the parsed line chose; throws what the command throws.
int RunCommand(const CLI::App& app, TArgs& args) {
  const std::string& table = args.table;
  auto is = [&app](const char* name) { return app.got_subcommand(name); };
  if (is("info")) return RunInfo(table, std::cout, std::cerr);
  if (is("dump")) {
    TDumpOptions options{args.filter, args.tag, FormatOf(args)};
    return RunDump(table, options, std::cout, std::cerr);
  }
  if (is("count")) return RunCount(table, args.filter, std::cout, std::cerr);
  if (is("seek")) {
    return RunSeek(table, args.tag, args.key, FormatOf(args), std::cout);
  }
  if (is("range")) {
    return RunRange(table, args.tag, args.key, args.high, FormatOf(args),
                    std::cout);
  }
  if (is("sql")) {
    return RunSql(table, args.dialect == "postgres" ? sdPostgres : sdSqlite,
                  args.sql_table, std::cout);
  }
  if (is("create")) {
    if (!args.driver_text.empty()) {
      args.create.driver = ParseDriver(args.driver_text);
    }
    return RunCreate(table, args.create);
  }
  if (is("append")) {
    return RunAppend(table, FormatOf(args), args.ndx, std::cin, std::cout,
                     std::cerr);
  }
  if (is("update")) {
    return RunUpdate(table, args.filter, args.set, args.ndx, std::cout,
                     std::cerr);
  }
  if (is("delete") || is("recall")) {
    return RunDelete(table, args.filter, is("delete"), args.ndx, std::cout,
                     std::cerr);
  }
  if (is("pack")) return RunPack(table, args.ndx, std::cout);
  if (is("zap")) return RunZap(table, args.ndx, std::cout);
  if (is("alter")) return RunAlter(table, args.alter, std::cout, std::cerr);
  return RunIndexCommand(app, args);
}

int Run(int argc, char** argv) {
  CLI::App app{
      "dbftool: reads, writes, searches and checks dBase tables (levels 3, 4,\n"
      "7 and FoxPro) and their index files, beside running programs that "
      "share\n"
      "them.",
      "dbftool"};
  TArgs args;
  DeclareCommands(app, args);
  if (argc < 2) {
    std::cerr << app.help();
    return kExitUsage;
  }
  if (IsUnknownCommand(app, argc, argv)) {
    std::cerr << "dbftool: unknown command \"" << argv[1]
              << "\"\n\"dbftool --help\" lists the commands.\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help asked for exits 0; every other mistake is a usage error.
    return app.exit(e) == 0 ? kExitDone : kExitUsage;
  }
  auto report = [&args](const std::string& message, bool name_table) {
    std::cout.flush();
    std::cerr << "dbftool: " << (name_table ? args.table + ": " : "") << message
              << '\n';
  };
  // Every file opened from here on gives up waiting after the limit.
  pager::TPagedFile::SetDefaultWaitLimit(
      static_cast<int32_t>(args.lock_timeout * 1000.0 + 0.5));
  try {
    std::ios::sync_with_stdio(false);
    return RunCommand(app, args);
  } catch (const EUsageError& e) {
    report(e.what(), false);
    return kExitUsage;
  } catch (const ERefused& e) {
    report(e.what(), true);
    return kExitNothing;
  } catch (const EFileError& e) {
    report(e.what(), true);
    return kExitFile;
  } catch (const std::exception& e) {
    std::string message = e.what();
    for (size_t at; (at = message.find("\r\n")) != std::string::npos;) {
      message.replace(at, 2, "; ");
    }
    report(message, true);
    return ExitOfEngineError(e);
  }
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) { return tools::Run(argc, argv); }
