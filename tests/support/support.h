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

// The folder of real files made by other software.
std::string TestDataDir();

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SUPPORT_H_
