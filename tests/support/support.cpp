/*
 * Provides helpers for the test programs: temporary folders removed on destruction, child
 * processes that start this same binary again as a named scenario, flag files for hand-shakes
 * between processes, paths to real data files in two roots, and a step count scaled by an
 * environment variable. RunTestMain must run first. It records the binary's own path, which
 * ChildProcess executes, and it sends a "--child=<name>" call to the scenario that RegisterChild
 * stored under that name.
 */
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace testing_support {
namespace {

// A function-local static, so registrations made during static initialization of other files find
// the map already built.
std::map<std::string, ChildScenario>& Scenarios() {
  static std::map<std::string, ChildScenario> scenarios;
  return scenarios;
}

std::string& SelfPath() {
  static std::string path;
  return path;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "ponto-test-XXXXXX").string();
  // mkdtemp replaces the trailing X's in place and creates the folder; on failure the process
  // aborts.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  return path_ + "/" + name;
}

bool RegisterChild(const std::string& name, ChildScenario scenario) {
  // A second registration under the same name replaces the first.
  Scenarios()[name] = std::move(scenario);
  return true;
}

ChildProcess::ChildProcess(const std::string& name,
                           const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {SelfPath(), "--child=" + name};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers point into argv_text, which stays alive until execv has used them.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // If fork fails, pid_ is -1, so Wait returns -1 and the destructor does nothing.
  pid_ = fork();
  if (pid_ == 0) {
    execv(argv[0], argv.data());
    // Reached only when execv fails. 127 tells the parent the program could not start, and _exit
    // skips the exit handlers and stream flushes copied from the parent.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // Wait sets pid_ to -1, so a child that was already reaped is never signalled again.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // Polls every 2 ms without blocking; a 100 ms timeout means about 50 polls before the kill.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // Reaps the killed child so that no zombie is left behind.
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The child ended without a normal exit, for example through a signal.
  return -2;
}

int RunChild(const std::string& name, const std::vector<std::string>& args,
             std::chrono::milliseconds timeout) {
  ChildProcess child(name, args);
  return child.Wait(timeout);
}

void WriteFlag(const std::string& path) {
  // Writing under a temporary name and then renaming makes the flag appear in one step, so a
  // waiter that checks only for existence never sees a half-written file.
  std::ofstream(path + ".tmp") << "1";
  std::filesystem::rename(path + ".tmp", path);
}

bool WaitForFlag(const std::string& path, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

// Sources of the shared test data that have no licence file.
constexpr const char* kSourcesKeptOutside[] = {"dbaseplus-samples",
                                               "legacy-app-menupat"};

std::string ProjectDataDir() { return PONTO_TESTDATA_DIR; }
std::string SharedDataDir() { return PONTO_SHARED_TESTDATA_DIR; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

}  // namespace

bool RealFileKeptOutside(const std::string& relative) {
  // The source is the first path component; with no '/', find returns npos and the whole text is
  // the source. For example, "sheetjs/dbf/d11.dbf" gives "sheetjs".
  std::string source = relative.substr(0, relative.find('/'));
  for (const char* kept : kSourcesKeptOutside) {
    if (source == kept) return true;
  }
  return false;
}

std::string RealFile(const std::string& relative) {
  const std::string& root =
      RealFileKeptOutside(relative) ? SharedDataDir() : ProjectDataDir();
  return root + "/" + relative;
}

bool RealFileUnavailable(const std::string& relative) {
  return RealFileKeptOutside(relative) &&
         !std::filesystem::is_regular_file(RealFile(relative));
}

std::vector<std::string> RealFiles(const std::string& extension,
                                   bool kept_outside) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  fs::path root = kept_outside ? SharedDataDir() : ProjectDataDir();
  // A root that does not exist gives an empty list instead of an iterator error.
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (Lower(entry.path().extension().string()) != Lower(extension)) continue;
    std::string relative = fs::relative(entry.path(), root).string();
    // A file is kept only when its source belongs to the chosen side, so a project folder named
    // like a kept-outside source is left out.
    if (RealFileKeptOutside(relative) == kept_outside) {
      files.push_back(relative);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string KeptOutsideNote(const std::vector<std::string>& missing) {
  std::string note =
      "not read: the licence of their source does not let the project keep "
      "them, and the shared test data folder " +
      SharedDataDir() + " is absent:";
  // When no files are named, the note lists every kept-outside source as "source/".
  if (missing.empty()) {
    for (const char* source : kSourcesKeptOutside) {
      note += " " + std::string(source) + "/";
    }
  }
  for (const std::string& file : missing) note += " " + file;
  return note;
}

// Entry point of every plain test program: "--child=<name> args..." runs a
// registered scenario instead of the tests.
int RunTestMain(int argc, char** argv) {
  // Linux's /proc/self/exe resolves to the running binary, which children run again.
  SelfPath() = std::filesystem::canonical("/proc/self/exe").string();
  if (argc >= 2 && std::string(argv[1]).rfind("--child=", 0) == 0) {
    // 8 is the length of "--child=".
    std::string name = std::string(argv[1]).substr(8);
    auto it = Scenarios().find(name);
    // 126 means no scenario has that name; 125 below means the scenario threw.
    if (it == Scenarios().end()) return 126;
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
      return it->second(args);
    } catch (...) {
      return 125;
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

int ScaledSteps(int full, int least) {
  const char* text = std::getenv("PONTO_TEST_SCALE");
  double scale = 1.0;
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    scale = std::strtod(text, &end);
    // Rejects trailing text, zero, negatives and NaN (the negated comparison catches NaN). The bad
    // value is reported as a test failure and the scale falls back to 1.
    if (*end != '\0' || !(scale > 0.0)) {
      ADD_FAILURE() << "PONTO_TEST_SCALE is not a positive number: " << text;
      scale = 1.0;
    }
  }
  // With full 1000 and scale 0.1 the result is 100; with full 5 it is 0, which is raised to least.
  return std::max(least, static_cast<int>(full * scale));
}

}  // namespace testing_support
