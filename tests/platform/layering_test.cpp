// The layers of the program include only the layers below them, as
// ARCHITECTURE.md draws them, and only platform/ speaks to the operating
// system, to ICU or to the C++ file streams: every other folder reaches them
// through its interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using TFolders = std::set<std::string>;

// Each folder and the folders it may include from, besides its own.
const std::map<std::string, TFolders>& Allowed() {
  static const TFolders kBelowStorage = {"index", "expr", "pager", "db",
                                         "platform"};
  static const auto kAbove = [](std::initializer_list<const char*> more) {
    TFolders all = kBelowStorage;
    all.insert("storage");
    all.insert(more.begin(), more.end());
    return all;
  };
  static const TFolders kBelowCore = kAbove({});
  static const auto kAboveCore = [](std::initializer_list<const char*> more) {
    TFolders all = kBelowCore;
    all.insert("app/core");
    all.insert(more.begin(), more.end());
    return all;
  };
  static const std::map<std::string, TFolders> kAllowed = {
      {"platform", {}},
      {"db", {"platform"}},
      {"pager", {"db", "platform"}},
      {"expr", {"pager", "db", "platform"}},
      {"index", {"expr", "pager", "db", "platform"}},
      {"storage", kBelowStorage},
      {"tools", kAbove({})},
      // The fuzzers drive the engine through the tests' own helpers.
      {"fuzz", kAbove({"tests/support"})},
      {"app/core", kBelowCore},
      // The window's controls and components know datasets, not tables.
      {"app/dbctrls", {"db", "platform"}},
      {"app/components", {"db", "platform"}},
      {"app/window", kAboveCore({"app/dbctrls", "app/components"})},
      // app/ itself: the program's main.
      {"app", kAboveCore({"app/window"})},
      {"bench", kAboveCore({"app/window"})},
  };
  return kAllowed;
}

// The layers whose tests live in tests/<layer>: those include their layer
// and the layers below, the tests of those, and the shared helpers.
const std::vector<std::string> kTestedLayers = {"platform", "db",    "pager",
                                                "expr",     "index", "storage"};

TFolders AllowedForTests(const std::string& layer) {
  TFolders allowed = {"tests/support", "tests/" + layer, layer};
  for (const std::string& below : Allowed().at(layer)) {
    allowed.insert(below);
    allowed.insert("tests/" + below);
  }
  return allowed;
}

fs::path Root() { return fs::path(PONTO_SOURCE_DIR); }

// The folder an include names ("storage", "app/window", "tests/index"), or
// "" when the include is not of one of the project's folders.
std::string FolderOf(const std::string& include) {
  size_t slash = include.find('/');
  if (slash == std::string::npos) return {};
  std::string first = include.substr(0, slash);
  if (first == "tests" || first == "app") {
    size_t second = include.find('/', slash + 1);
    if (second == std::string::npos) return first == "app" ? first : "";
    return include.substr(0, second);
  }
  return fs::is_directory(Root() / first) ? first : std::string();
}

struct TInclude {
  std::string file;  // relative to the project
  int line;
  std::string folder;  // of the included file
  std::string text;
};

// Every `#include "folder/..."` of the sources in `folder` (not in the
// folders inside it, which are layers of their own).
std::vector<TInclude> IncludesBelow(const std::string& folder) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<TInclude> found;
  for (const auto& entry : fs::directory_iterator(Root() / folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch match;
    for (int number = 1; std::getline(in, line); ++number) {
      if (!std::regex_search(line, match, kInclude)) continue;
      std::string target = FolderOf(match[1]);
      if (target.empty()) continue;
      found.push_back(
          {fs::relative(entry.path(), Root()).string(), number, target, line});
    }
  }
  return found;
}

// Which folder includes from which, as the sources have it.
using TGraph = std::map<std::string, TFolders>;

// Checks the includes of `folder` against `allowed`; adds them to `graph`.
void CheckFolder(const std::string& folder, const TFolders& allowed,
                 TGraph& graph) {
  std::vector<TInclude> includes = IncludesBelow(folder);
  EXPECT_FALSE(includes.empty()) << folder << " includes nothing of ours";
  for (const TInclude& include : includes) {
    if (include.folder == folder) continue;
    graph[folder].insert(include.folder);
    EXPECT_TRUE(allowed.count(include.folder) > 0)
        << include.file << ":" << include.line << ": " << folder
        << "/ may not include from " << include.folder << "/: " << include.text;
  }
}

// A path of folders that leads back to its first one, or none.
std::vector<std::string> FindCycle(const TGraph& graph) {
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::function<bool(const std::string&)> visit = [&](const std::string& at) {
    if (state[at] == 2) return false;
    path.push_back(at);
    if (state[at] == 1) return true;
    state[at] = 1;
    auto edges = graph.find(at);
    if (edges != graph.end()) {
      for (const std::string& next : edges->second) {
        if (visit(next)) return true;
      }
    }
    state[at] = 2;
    path.pop_back();
    return false;
  };
  for (const auto& [folder, edges] : graph) {
    if (!visit(folder)) continue;
    // The folders walked before the circle are no part of it.
    auto start = std::find(path.begin(), path.end(), path.back());
    return std::vector<std::string>(start, path.end());
  }
  return {};
}

TEST(LayeringTest, EveryFolderIncludesOnlyTheFoldersBelowIt) {
  TGraph graph;
  for (const auto& [folder, allowed] : Allowed()) {
    SCOPED_TRACE(folder);
    CheckFolder(folder, allowed, graph);
  }
  for (const std::string& layer : kTestedLayers) {
    SCOPED_TRACE("tests/" + layer);
    CheckFolder("tests/" + layer, AllowedForTests(layer), graph);
  }
  std::vector<std::string> cycle = FindCycle(graph);
  std::string shown;
  for (const std::string& folder : cycle) {
    shown += (shown.empty() ? "" : " -> ") + folder;
  }
  EXPECT_TRUE(cycle.empty()) << "folders include each other: " << shown;
}

// The table above must itself run one way: a folder allowed to include one
// that may include it back would let a circle in.
TEST(LayeringTest, TheAllowedIncludesHaveNoCycle) {
  TGraph graph(Allowed().begin(), Allowed().end());
  EXPECT_TRUE(FindCycle(graph).empty());
  // And the check finds one where there is one.
  graph["platform"].insert("storage");
  std::vector<std::string> cycle = FindCycle(graph);
  ASSERT_FALSE(cycle.empty());
  EXPECT_EQ(cycle.front(), cycle.back());
}

// The operating system is reached through platform/ only: no other folder
// includes its headers, ICU's or libjpeg's, opens files with the C++ or C
// library, or reads the environment. Tests, benchmarks and fuzzers, which
// measure and provoke the system's calls, are the exception.
TEST(LayeringTest, OnlyThePlatformCallsTheOperatingSystem) {
  const std::regex system_header(
      R"(#\s*include\s*<((unistd|fcntl|dirent|pthread|windows|jpeglib|dlfcn|signal|unicode/[^>]*|sys/[^>]*)\.h|fstream|filesystem|thread|csignal)>)");
  const std::regex system_call(
      R"(std::(getenv|system|fopen|ifstream|ofstream|fstream|filesystem|this_thread|chrono::(steady|system)_clock)\b|\b(popen|fopen|getenv|getpid)\s*\()");
  int files = 0;
  for (const auto& [folder, allowed] : Allowed()) {
    if (folder == "platform" || folder == "bench" || folder == "fuzz") {
      continue;
    }
    for (const auto& entry : fs::directory_iterator(Root() / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const std::string where =
            entry.path().string() + ":" + std::to_string(number) + ": ";
        EXPECT_FALSE(std::regex_search(line, system_header)) << where << line;
        EXPECT_FALSE(std::regex_search(line, system_call)) << where << line;
      }
      ++files;
    }
  }
  EXPECT_GT(files, 150);
}

}  // namespace
