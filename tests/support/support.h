// Helpers shared by every test program.
#ifndef TESTS_SUPPORT_SUPPORT_H_
#define TESTS_SUPPORT_SUPPORT_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder, without a trailing "/".
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// A scenario a child process runs: it gets the arguments after
// --child=<name> and returns the child's exit code.
using ChildScenario = std::function<int(const std::vector<std::string>&)>;

// Registers a scenario under `name`; use at namespace scope:
//   static bool registered = RegisterChild("lock5", [](auto& args) {...});
bool RegisterChild(const std::string& name, ChildScenario scenario);

// A running child: the test binary started again with --child=<name>.
class ChildProcess {
 public:
  ChildProcess(const std::string& name, const std::vector<std::string>& args);
  ~ChildProcess();  // kills the child if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the exit; the exit code, or -1 on timeout (child killed) or
  // -2 when it died of a signal.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(120));
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
};

// Runs a child to its end; its exit code as Wait gives it.
int RunChild(const std::string& name, const std::vector<std::string>& args,
             std::chrono::milliseconds timeout = std::chrono::seconds(120));

// A file in a child and the parent use for hand-shakes: the child creates
// `path` (WriteFlag) and the parent waits for it (WaitForFlag, false on
// timeout).
void WriteFlag(const std::string& path);
bool WaitForFlag(const std::string& path,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Real files made by other programs, named by their path under the test
// data folders ("sheetjs/dbf/d11.dbf"). Those whose licence lets the
// project keep them are in its own folder (the build setting
// PONTO_TESTDATA_DIR, tests/data/real); those of sources with no licence
// are read from the shared folder beside the project
// (PONTO_SHARED_TESTDATA_DIR) and are absent from a plain clone.
//
// The full path of `relative`, in the folder its source belongs to.
std::string RealFile(const std::string& relative);
// True for the files of sources that stay outside the project.
bool RealFileKeptOutside(const std::string& relative);
// True for a file kept outside the project that is not there: its test
// skips. A file the project keeps is never "unavailable": reading it fails.
bool RealFileUnavailable(const std::string& relative);
// Every present real file whose extension (any case, with the dot) is
// `extension`, relative and sorted; `kept_outside` chooses the project's
// files (false) or those read from the shared folder (true).
std::vector<std::string> RealFiles(const std::string& extension,
                                   bool kept_outside);
// Why tests of the files kept outside the project skip on a plain clone,
// naming the `missing` files (or, when none is named, their sources).
std::string KeptOutsideNote(const std::vector<std::string>& missing);

// Skips the running test when a real file kept outside the project is
// absent; a file the project keeps is never skipped (reading it fails).
#define SKIP_WITHOUT_REAL_FILE(relative)                            \
  do {                                                              \
    if (testing_support::RealFileUnavailable(relative)) {           \
      GTEST_SKIP() << testing_support::KeptOutsideNote({relative}); \
    }                                                               \
  } while (false)

// The number of steps a long model or stress test takes: `full` times the
// factor in the environment variable PONTO_TEST_SCALE (the test command
// sets 0.1 under the sanitizers, where every step costs several times
// more), at least `least`. The checks are the same at any scale.
int ScaledSteps(int full, int least = 1);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SUPPORT_H_
