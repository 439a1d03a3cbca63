// The manual page names the commands the program has: each command (and each
// command of a command, "tag add") that --help lists has its synopsis line
// and its entry under "Commands", and neither names a command --help does
// not list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/process.h"

namespace tools_test {
namespace {

using TNames = std::set<std::string>;

// The names under "Commands:" in the help of `command` (the program's own
// with none).
std::vector<std::string> HelpCommands(const std::vector<std::string>& command) {
  std::vector<std::string> args = command;
  args.push_back("--help");
  TProcessResult help = RunTool(args);
  EXPECT_EQ(help.exit_code, 0) << help.err;
  std::istringstream lines(help.out);
  std::vector<std::string> names;
  bool in_commands = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Commands:") {
      in_commands = true;
    } else if (in_commands && line.empty()) {
      break;
    } else if (in_commands) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      names.push_back(name);
    }
  }
  return names;
}

// Every command --help leads to, its commands' commands spelt out ("tag
// add"); a command with commands of its own is not one itself.
TNames HelpLeaves(const std::vector<std::string>& command = {}) {
  TNames leaves;
  for (const std::string& name : HelpCommands(command)) {
    std::vector<std::string> path = command;
    path.push_back(name);
    TNames below = HelpLeaves(path);
    if (!below.empty()) {
      leaves.insert(below.begin(), below.end());
      continue;
    }
    std::string spelt;
    for (const std::string& word : path)
      spelt += (spelt.empty() ? "" : " ") + word;
    leaves.insert(spelt);
  }
  return leaves;
}

// The arguments of a macro line (what follows its name): words, or texts in
// double quotes.
std::vector<std::string> MacroArguments(const std::string& text) {
  std::vector<std::string> args;
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    const bool quoted = text[at] == '"';
    const size_t start = at + (quoted ? 1 : 0);
    const size_t end =
        std::min(text.find(quoted ? '"' : ' ', start), text.size());
    args.push_back(text.substr(start, end - start));
    at = end + (quoted ? 1 : 0);
  }
  return args;
}

// The runs of bold text of a font macro line (".B tag add", ".BR delete |
// recall", ".BI delete \" TABLE\" \"\\fR, \\fPrecall\""), trimmed: the
// two-letter macros alternate their fonts from one argument to the next,
// and \fB, \fI, \fR and \fP (the previous font) change it inside one.
std::vector<std::string> BoldRuns(const std::string& macro_line) {
  const size_t space = std::min(macro_line.find(' '), macro_line.size());
  const std::string fonts = macro_line.substr(1, space - 1);
  if (!macro_line.starts_with('.') || fonts.empty() || fonts.size() > 2 ||
      fonts.find_first_not_of("BIR") != std::string::npos) {
    return {};  // not a font macro
  }
  std::vector<std::string> args = MacroArguments(macro_line.substr(space));
  std::vector<std::string> runs(1);
  char font = 'R', previous = 'R';
  auto set_font = [&](char next) {
    if (font == 'B' && next != 'B') runs.emplace_back();
    previous = font;
    font = next;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    set_font(fonts[fonts.size() == 1 ? 0 : i % 2]);
    if (fonts.size() == 1 && i > 0 && font == 'B') runs.back() += ' ';
    const std::string& arg = args[i];
    for (size_t at = 0; at < arg.size(); ++at) {
      if (arg.compare(at, 2, "\\f") == 0 && at + 2 < arg.size()) {
        set_font(arg[at + 2] == 'P' ? previous : arg[at + 2]);
        at += 2;
      } else if (font == 'B') {
        runs.back() += arg[at];
      }
    }
  }
  std::vector<std::string> trimmed;
  for (const std::string& run : runs) {
    size_t first = run.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    trimmed.push_back(run.substr(first, run.find_last_not_of(' ') - first + 1));
  }
  return trimmed;
}

TEST(DbftoolManualTest, BoldRunsFollowTheFontsOfTheMacros) {
  const struct {
    const char* line;
    std::vector<std::string> runs;
  } cases[] = {
      {".B info", {"info"}},
      {".B tag add", {"tag add"}},
      {".BR verify | reindex | repair", {"verify", "reindex", "repair"}},
      {".BI \"tag add\" \" TABLE NAME EXPR\"", {"tag add"}},
      {".BI delete \" TABLE\" \"\\fR, \\fPrecall\" \" TABLE\"",
       {"delete", "recall"}},
      {".RI [ COMMAND ]", {}},
      {".TP", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(BoldRuns(c.line), c.runs);
  }
}

struct TManual {
  TNames synopsis;  // the commands of the lines after ".SY dbftool"
  TNames entries;   // the bold words of each entry of ".SS Commands"
};

TManual ReadManual() {
  std::ifstream in(std::string(PONTO_SOURCE_DIR) + "/packaging/man/dbftool.1");
  EXPECT_TRUE(in.is_open());
  TManual manual;
  enum { kElsewhere, kSynopsis, kCommands } section = kElsewhere;
  std::string line, before;
  for (; std::getline(in, line); before = line) {
    if (line.starts_with(".SH") || line.starts_with(".SS")) {
      section = line == ".SH SYNOPSIS"   ? kSynopsis
                : line == ".SS Commands" ? kCommands
                                         : kElsewhere;
    } else if (section == kSynopsis && before == ".SY dbftool") {
      for (const std::string& run : BoldRuns(line)) manual.synopsis.insert(run);
    } else if (section == kCommands && before == ".TP") {
      for (const std::string& run : BoldRuns(line)) manual.entries.insert(run);
    }
  }
  return manual;
}

TEST(DbftoolManualTest, NamesEveryCommandTheHelpListsAndNoOther) {
  const TNames commands = HelpLeaves();
  ASSERT_GT(commands.size(), 10u);
  EXPECT_EQ(commands.count("tag add"), 1u);
  const TManual manual = ReadManual();
  EXPECT_EQ(manual.synopsis, commands);
  EXPECT_EQ(manual.entries, commands);
}

}  // namespace
}  // namespace tools_test
