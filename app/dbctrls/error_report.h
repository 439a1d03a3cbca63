// The default error report of the data-aware controls: an error raised
// while a control writes to or moves its dataset goes to the handler the
// window installs (its error box), after which the control goes on.
#ifndef APP_DBCTRLS_ERROR_REPORT_H_
#define APP_DBCTRLS_ERROR_REPORT_H_

#include <exception>
#include <functional>

namespace app {

using TErrorReport = std::function<void(const std::exception&)>;

// Installs the handler; an empty one writes errors to standard error.
void SetErrorReport(TErrorReport report);

// Runs `action`; any exception is handed to the error report (the silent
// db::EAbort is dropped). Returns whether `action` finished.
bool RunReported(const std::function<void()>& action);

// Reports one caught exception.
void ReportError(const std::exception& error);

}  // namespace app

#endif  // APP_DBCTRLS_ERROR_REPORT_H_
