// dbftool's entry point: the command line (see dbftool.h for the commands).
// Exit status, the same for every command: 0 done (help included), 1
// nothing found or data refused, 2 a mistake in the command line (one
// CLI11 cannot parse too), 3 a file missing, damaged or in use.
#include "tools/dbftool.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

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

// How the expressions of --filter, --for and tag keys are written: the
// help of every command that takes one ends with it.
constexpr const char kExpressionHelp[] =
    "Expressions are dBase's: field names, \"text\" or 'text', numbers, .T.\n"
    "and .F., dates from CTOD(\"MM/DD/YY\") (two-digit years are 19xx).\n"
    "Operators, the tightest first; equals group from the left (5 - 3 - 1\n"
    "is 1, 2 * 3 + 4 is 10):\n"
    "  - + (signs)   ^ **   * /   + -   = == <> < > <= >= $   NOT   AND   OR\n"
    "(.NOT. .AND. .OR. too). date + n and date - n are dates, date - date\n"
    "the days between. Whole numbers are exact to 19 digits; a value beyond\n"
    "that is refused, never guessed.\n"
    "Text in a filter: A = B holds when A begins with B, as with dBase's\n"
    "SET EXACT OFF (\"ANA\" = \"AN\" holds, \"AN\" = \"ANA\" does not, A = "
    "\"\"\n"
    "always does); A == B only when both are the same; a \"*\" at either end\n"
    "of B is a wildcard (\"AN*\", \"*NA\", \"*N*\"); A $ B when B holds A.\n"
    "Fields are compared without their trailing blanks, and filters ignore\n"
    "case. In a tag's --for, = and == compare whole texts, with case.\n"
    "Functions: see the README's list (STR, DTOS, SUBSTR, UPPER, TRIM,\n"
    "RECNO, DELETED, IIF, CDOW, CMONTH, ...).\n\n";

// The help's last words for a command that takes an expression.
std::string ExpressionFooter() {
  return std::string(kExpressionHelp) + kFooter;
}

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
  std::string hint;
  // A missing argument (not a missing --option), or an unexpected "-X".
  bool argument_missing =
      e.get_name() == "RequiredError" && !message.empty() && message[0] != '-';
  bool dash_unexpected =
      e.get_name() == "ExtrasError" && message.find(" -") != std::string::npos;
  if (argument_missing || dash_unexpected) {
    // "-QTD" or "-5" as an argument reads as an option.
    hint =
        "An argument that begins with \"-\" goes after \"--\", which ends the "
        "options: dbftool tag add t.dbf NEG -- -QTD\n";
  }
  return "dbftool: " + message + "\n" + hint + "\"" + help +
         "\" lists the options.\n";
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
  int code_page = 0;  // of the table's text, for the reading commands
};

// Options several commands share.
void AddFilter(CLI::App* command, TArgs& args, bool required) {
  auto* option =
      command
          ->add_option("--filter", args.filter,
                       "Only records for which EXPR is true: 'TIPO = \"E\"'")
          ->type_name("EXPR")
          ->check(
              [](const std::string& text) {
                // An empty filter is refused like a blank one: it is a
                // slip, not a wish to take every record.
                return platform::Trim(text).empty()
                           ? std::string(
                                 "a filter cannot be empty or blank (leave "
                                 "--filter out to take every record)")
                           : std::string();
              },
              "");
  if (required) option->required();
  command->footer(ExpressionFooter());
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

// ---- The commands' arguments ----

void DeclareTable(CLI::App* command, TArgs& args) {
  AddTable(command, args.table);
}

void AddCodePage(CLI::App* command, TArgs& args) {
  command
      ->add_option("--code-page", args.code_page,
                   "Code page of the table's text where its language driver "
                   "names none or a wrong one, e.g. 850 (else a .cpg file "
                   "beside the table, else the driver's)")
      ->type_name("CP");
}

void DeclareInfo(CLI::App* info, TArgs& args) {
  AddTable(info, args.table);
  AddCodePage(info, args);
}

void DeclareDump(CLI::App* dump, TArgs& args) {
  AddTable(dump, args.table);
  AddFilter(dump, args, false);
  dump->add_option("--tag", args.tag, "Print in the order of this tag")
      ->type_name("TAG");
  AddFormat(dump, args);
  AddCodePage(dump, args);
}

void DeclareCount(CLI::App* count, TArgs& args) {
  AddTable(count, args.table);
  AddFilter(count, args, false);
  AddCodePage(count, args);
}

void DeclareSeek(CLI::App* seek, TArgs& args) {
  AddTable(seek, args.table);
  AddTagArgument(seek, args);
  seek->add_option("KEY", args.key,
                   "Text (a prefix), a number, or a date YYYY-MM-DD")
      ->required()
      ->type_name("");
  AddFormat(seek, args);
  AddCodePage(seek, args);
}

void DeclareRange(CLI::App* range, TArgs& args) {
  AddTable(range, args.table);
  AddTagArgument(range, args);
  range->add_option("LOW", args.key, "The lowest key")
      ->required()
      ->type_name("");
  range->add_option("HIGH", args.high, "The highest key (text: a prefix)")
      ->required()
      ->type_name("");
  AddFormat(range, args);
  AddCodePage(range, args);
}

void DeclareKeys(CLI::App* keys, TArgs& args) {
  AddTable(keys, args.table);
  keys->add_option("TAG", args.tag,
                   "A production index tag, or an .ndx or .mdx file")
      ->required()
      ->type_name("");
  AddCodePage(keys, args);
}

void DeclareSql(CLI::App* sql, TArgs& args) {
  AddTable(sql, args.table);
  AddCodePage(sql, args);
  sql->add_option("--dialect", args.dialect, "sqlite (the default) or postgres")
      ->type_name("NAME")
      ->check(CLI::IsMember({"sqlite", "postgres"}));
  sql->add_option("--table", args.sql_table,
                  "Name of the SQL table (default: the file's name)")
      ->type_name("NAME");
}

void DeclareCreate(CLI::App* make, TArgs& args) {
  AddTable(make, args.table, "The .dbf file to create (must not exist)");
  make->add_option("--level", args.create.level,
                   "3, 4 (the default), 7 or 25 (FoxPro)")
      ->type_name("N");
  make->add_option("--fields", args.create.fields,
                   "NAME:TYPE:LEN[:DEC][:NULL],... with dBase type letters "
                   "(:NULL: a Visual FoxPro field that may hold null, with a "
                   "_NULLFLAGS:0:N field for the bits)")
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
}

void DeclareAppend(CLI::App* append, TArgs& args) {
  AddTable(append, args.table);
  AddFormat(append, args);
  AddNdx(append, args);
}

void DeclareUpdate(CLI::App* update, TArgs& args) {
  AddTable(update, args.table);
  AddFilter(update, args, true);
  update
      ->add_option("--set", args.set, "The fields to set: '{\"TIPO\": \"S\"}'")
      ->type_name("JSON")
      ->required();
  AddNdx(update, args);
}

// delete and recall.
void DeclareMark(CLI::App* mark, TArgs& args) {
  AddTable(mark, args.table);
  AddFilter(mark, args, true);
  AddNdx(mark, args);
}

// pack and zap.
void DeclareTableAndNdx(CLI::App* command, TArgs& args) {
  AddTable(command, args.table);
  AddNdx(command, args);
}

void DeclareAlter(CLI::App* alter, TArgs& args) {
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

void DeclareTagAdd(CLI::App* add, TArgs& args) {
  AddTable(add, args.table);
  add->footer(ExpressionFooter());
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
}

void DeclareTagDrop(CLI::App* drop, TArgs& args) {
  AddTable(drop, args.table);
  drop->add_option("NAME", args.name, "The tag's name")
      ->required()
      ->type_name("");
}

void DeclareNdxCreate(CLI::App* create, TArgs& args) {
  AddTable(create, args.table);
  create->footer(ExpressionFooter());
  create->add_option("FILE", args.name, "The .ndx file to create")
      ->required()
      ->type_name("");
  create->add_option("EXPR", args.expression, "The key expression")
      ->required()
      ->type_name("");
  create->add_flag("--unique", args.unique,
                   "Keep the first record of each key only");
}

// ---- What the commands run ----

TOutputFormat FormatOf(const TArgs& args) {
  return args.format == "csv" ? ofCsv : ofJson;
}

int RunCreateCommand(TArgs& args) {
  if (!args.driver_text.empty()) {
    args.create.driver = ParseDriver(args.driver_text);
  }
  return RunCreate(args.table, args.create);
}

int RunVerifyCommand(TArgs& args) {
  int status = RunVerify(args.table, std::cout);
  if (status != 0) {
    std::cerr << "dbftool: " << args.table
              << ": the indexes disagree with the records\n";
  }
  return status;
}

// ---- The commands ----

// One command: its name and one line of help (kept within 80 columns), the
// arguments it declares and what it runs. A command with commands of its own
// (tag add, tag drop) runs the one chosen and declares nothing itself. The
// tables below are the only list of the commands: parsing, --help and
// dispatch all read them.
struct TCommand {
  const char* name;
  const char* description;
  void (*declare)(CLI::App* command, TArgs& args) = nullptr;
  int (*run)(TArgs& args) = nullptr;
  std::span<const TCommand> commands = {};
};

const TCommand kTagCommands[] = {
    {"add", "Add a tag built from the records.", DeclareTagAdd,
     [](TArgs& a) {
       return RunTagAdd(a.table, a.name, a.expression, a.tag_options, std::cout,
                        std::cerr);
     }},
    {"drop", "Remove a tag.", DeclareTagDrop,
     [](TArgs& a) { return RunTagDrop(a.table, a.name, std::cout); }},
};

const TCommand kNdxCommands[] = {
    {"create", "Create FILE.ndx.", DeclareNdxCreate,
     [](TArgs& a) {
       return RunNdxCreate(a.table, a.name, a.expression, a.unique, std::cout);
     }},
};

const TCommand kCommands[] = {
    // Reading.
    {"info", "Describe a table as JSON: fields, tags, record count.",
     DeclareInfo,
     [](TArgs& a) { return RunInfo(a.table, std::cout, std::cerr); }},
    {"dump", "Print records as JSON lines or CSV (file or tag order).",
     DeclareDump,
     [](TArgs& a) {
       TDumpOptions options{a.filter, a.tag, FormatOf(a)};
       return RunDump(a.table, options, std::cout, std::cerr);
     }},
    {"count", "Count the records (that a filter accepts).", DeclareCount,
     [](TArgs& a) {
       return RunCount(a.table, a.filter, std::cout, std::cerr);
     }},
    {"seek", "Print the records whose key begins with (or is) KEY.",
     DeclareSeek,
     [](TArgs& a) {
       return RunSeek(a.table, a.tag, a.key, FormatOf(a), std::cout);
     }},
    {"range", "Print the records with keys from LOW to HIGH, in order.",
     DeclareRange,
     [](TArgs& a) {
       return RunRange(a.table, a.tag, a.key, a.high, FormatOf(a), std::cout);
     }},
    {"keys", "Print a tag's keys in order with their record numbers.",
     DeclareKeys, [](TArgs& a) { return RunKeys(a.table, a.tag, std::cout); }},
    {"sql", "Print SQL that loads the live records into a database.",
     DeclareSql,
     [](TArgs& a) {
       return RunSql(a.table, a.dialect == "postgres" ? sdPostgres : sdSqlite,
                     a.sql_table, std::cout);
     }},
    // Writing.
    {"create", "Create an empty table (and its memo file).", DeclareCreate,
     RunCreateCommand},
    {"append", "Append records from standard input (JSON lines or CSV).",
     DeclareAppend,
     [](TArgs& a) {
       return RunAppend(a.table, FormatOf(a), a.ndx, std::cin, std::cout,
                        std::cerr);
     }},
    {"update", "Set fields in the records a filter accepts.", DeclareUpdate,
     [](TArgs& a) {
       return RunUpdate(a.table, a.filter, a.set, a.ndx, std::cout, std::cerr);
     }},
    {"delete", "Mark the records a filter accepts as deleted.", DeclareMark,
     [](TArgs& a) {
       return RunDelete(a.table, a.filter, true, a.ndx, std::cout, std::cerr);
     }},
    {"recall", "Unmark the deleted records a filter accepts.", DeclareMark,
     [](TArgs& a) {
       return RunDelete(a.table, a.filter, false, a.ndx, std::cout, std::cerr);
     }},
    {"pack", "Remove deleted records, compact the memo file (alone).",
     DeclareTableAndNdx,
     [](TArgs& a) { return RunPack(a.table, a.ndx, std::cout); }},
    {"zap", "Remove every record (needs the table alone).", DeclareTableAndNdx,
     [](TArgs& a) { return RunZap(a.table, a.ndx, std::cout); }},
    {"alter", "Rewrite the table with fields added, dropped, renamed.",
     DeclareAlter,
     [](TArgs& a) { return RunAlter(a.table, a.alter, std::cout, std::cerr); }},
    // Indexes.
    {"verify", "Check the index trees against the records.", DeclareTable,
     RunVerifyCommand},
    {"reindex", "Rebuild every tag of the production index.", DeclareTable,
     [](TArgs& a) { return RunReindex(a.table, std::cout); }},
    {"repair", "Rebuild the production index whatever its damage.",
     DeclareTable,
     [](TArgs& a) { return RunRepair(a.table, std::cout, std::cerr); }},
    {"tag", "Add or drop a tag of the production index.", nullptr, nullptr,
     kTagCommands},
    {"ndx", "Create a single index file (.ndx).", nullptr, nullptr,
     kNdxCommands},
};

// Adds `commands` under `parent` (only the one named `only`, when that is
// not empty), each with its arguments, its own commands and the exit codes
// as its help's last words.
void AddCommands(CLI::App& parent, std::span<const TCommand> commands,
                 TArgs& args, std::string_view only = {}) {
  for (const TCommand& entry : commands) {
    if (!only.empty() && only != entry.name) continue;
    CLI::App* command = parent.add_subcommand(entry.name, entry.description);
    command->group("Commands");
    command->footer(kFooter);
    if (entry.declare != nullptr) entry.declare(command, args);
    if (!entry.commands.empty()) {
      command->require_subcommand(1);
      AddCommands(*command, entry.commands, args);
    }
  }
}

// The command a line names: its first word that is a command's name, or
// "" when none is (or help is asked for without one), when every command
// must be declared to say what there is.
std::string_view ChosenCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--help" || word == "-h") return {};
    for (const TCommand& entry : kCommands) {
      if (word == entry.name) return word;
    }
  }
  return {};
}

// The options of the whole line, the commands and the help's wording. A
// line that names its command declares that one alone: a short command
// (a seek) does not spend its start building the parsers of the others.
void DeclareCommands(CLI::App& app, TArgs& args, std::string_view only) {
  app.footer(std::string("\"dbftool COMMAND --help\" lists the options of "
                         "a command.\n") +
             kFooter);
  app.failure_message(FailureMessage);
  // Subcommands copy the formatter when they are added.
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
  AddCommands(app, kCommands, args, only);
}

// Runs the command of `commands` that the parsed line chose under `parent`;
// throws what the command throws.
int RunChosen(const CLI::App& parent, std::span<const TCommand> commands,
              TArgs& args) {
  for (const CLI::App* chosen : parent.get_subcommands()) {
    for (const TCommand& entry : commands) {
      if (chosen->get_name() != entry.name) continue;
      if (entry.commands.empty()) return entry.run(args);
      return RunChosen(*chosen, entry.commands, args);
    }
  }
  // Parsing requires a command at every level.
  throw EUsageError("no command given");
}

int Run(int argc, char** argv) {
  CLI::App app{
      "dbftool: reads, writes, searches and checks dBase tables (levels 3, 4,\n"
      "7 and FoxPro) and their index files, beside running programs that "
      "share\n"
      "them.",
      "dbftool"};
  TArgs args;
  DeclareCommands(app, args, ChosenCommand(argc, argv));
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
    SetTableCodePage(args.code_page);
    return RunChosen(app, kCommands, args);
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
