// Running programs (the built dbftool, the peer readers) from tests: argv
// as given, standard input from a string, standard output and error
// captured. Every wait has a timeout, after which the program is killed.
#ifndef TESTS_TOOLS_PROCESS_H_
#define TESTS_TOOLS_PROCESS_H_

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace tools_test {

struct TProcessResult {
  int exit_code = -1;  // -1: killed after the timeout; -2: died of a signal
  std::string out;
  std::string err;
};

// A program started at once; Wait collects its end.
class TProcess {
 public:
  TProcess(const std::vector<std::string>& argv, const std::string& input);
  ~TProcess();  // kills the program if it still runs
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  TProcessResult Wait(
      std::chrono::milliseconds timeout = std::chrono::seconds(120));

 private:
  testing_support::TempDir dir_;  // input and output files
  int pid_ = -1;
};

TProcessResult RunProcess(const std::vector<std::string>& argv,
                          const std::string& input = std::string());

// The built dbftool with `args`.
TProcessResult RunTool(const std::vector<std::string>& args,
                       const std::string& input = std::string());
std::string ToolPath();

}  // namespace tools_test

#endif  // TESTS_TOOLS_PROCESS_H_
