/*
 * Starts programs with fork and execv, with standard input read from a file and standard output
 * and error written to files in a per-process TempDir. The constructor writes the input and forks
 * at once. Wait polls for the child's end, then reads the output files back. The destructor kills
 * and reaps a child that Wait has not collected. RunProcess and RunTool wait with the default
 * timeout.
 */
#include "tests/tools/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace tools_test {
namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// In the child: stdin, stdout and stderr from and to the three files.
[[noreturn]] void ExecWithFiles(const std::vector<std::string>& argv,
                                const std::string& in, const std::string& out,
                                const std::string& err) {
  // Entry i goes onto standard stream i, so the order in, out, err must stay. A failed open or
  // dup2 ends the child with 127, as a failed execv does.
  int fds[3] = {open(in.c_str(), O_RDONLY),
                open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(127);
    close(fds[i]);
  }
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execv does no PATH search, so argv[0] must be a full path.
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

TProcess::TProcess(const std::vector<std::string>& argv,
                   const std::string& input) {
  std::ofstream(dir_.File("in"), std::ios::binary) << input;
  // If fork fails, pid_ stays negative, so Wait and the destructor skip the child.
  pid_ = fork();
  if (pid_ == 0) {
    ExecWithFiles(argv, dir_.File("in"), dir_.File("out"), dir_.File("err"));
  }
}

TProcess::~TProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

TProcessResult TProcess::Wait(std::chrono::milliseconds timeout) {
  TProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // After a timeout exit_code keeps its default of -1, and the output files are still read, so
  // partial output comes back.
  while (pid_ > 0) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.out = ReadFile(dir_.File("out"));
  result.err = ReadFile(dir_.File("err"));
  return result;
}

TProcessResult RunProcess(const std::vector<std::string>& argv,
                          const std::string& input) {
  return TProcess(argv, input).Wait();
}

// DBFTOOL_PATH is a preprocessor definition supplied from outside this file.
std::string ToolPath() { return DBFTOOL_PATH; }

TProcessResult RunTool(const std::vector<std::string>& args,
                       const std::string& input) {
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, input);
}

}  // namespace tools_test
