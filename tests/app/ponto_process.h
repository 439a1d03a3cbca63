// `ponto` run as a process by the tests: its exit code and what it printed.
#ifndef TESTS_APP_PONTO_PROCESS_H_
#define TESTS_APP_PONTO_PROCESS_H_

#include <gtest/gtest.h>

#include <QProcess>
#include <string>

namespace app_test {

struct TRun {
  int exit_code = -1;  // -2: it crashed
  std::string out;
  std::string err;
};

// Runs `ponto` with `args` in `process`, which the caller has set up (its
// environment, a child modifier), and waits up to a minute: a program that
// does not finish by then is killed and fails the test.
inline TRun RunPontoProcess(QProcess& process, const QStringList& args) {
  process.start(QStringLiteral(PONTO_EXE), args);
  TRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    ADD_FAILURE() << "ponto did not finish";
    return run;
  }
  run.exit_code =
      process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

}  // namespace app_test

#endif  // TESTS_APP_PONTO_PROCESS_H_
