/*
 * Holds one process-wide handler in a function-local static; RunReported catches any
 * std::exception from its action and passes it to ReportError, which prints it to standard error
 * when no handler is set.
 */
#include "app/dbctrls/error_report.h"

#include <cstdio>

#include "db/db_types.h"

namespace app {

namespace {
TErrorReport& Handler() {
  static TErrorReport handler;
  return handler;
}
}  // namespace

void SetErrorReport(TErrorReport report) { Handler() = std::move(report); }

void ReportError(const std::exception& error) {
  // Exceptions derived from db::EAbort are dropped too, before any handler sees them.
  if (dynamic_cast<const db::EAbort*>(&error) != nullptr) return;
  if (Handler()) {
    Handler()(error);
  } else {
    std::fprintf(stderr, "%s\n", error.what());
  }
}

bool RunReported(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& error) {
    ReportError(error);
  }
  return false;
}

}  // namespace app
