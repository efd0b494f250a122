/*
 * FormatAssertReport builds the assertion report text; ReportAssert writes it to standard error
 * with a single write call, bypassing the C++ streams and their buffering.
 */
#include "core/AssertReport.h"

#include <unistd.h>

std::string FormatAssertReport(const char* file, int line, const char* function, const char* description) {
  // Null arguments print as empty text instead of being dereferenced.
  auto text = [](const char* s) { return s != nullptr ? s : ""; };
  std::string report;
  report += "\n***Assert failed!!!***\n";
  report += "Expression: FALSE\n";
  report += std::string("File: ") + text(file) + "\n";
  report += "Code line: " + std::to_string(line) + "\n";
  report += std::string("Function: ") + text(function) + "\n";
  report += std::string("Description: ") + text(description) + "\n\n";
  return report;
}

void ReportAssert(const char* file, int line, const char* function, const char* description) {
  const std::string report = FormatAssertReport(file, line, function, description);
  // The result is discarded: a failed or partial write is not retried, and the report never stops
  // execution.
  ssize_t written = ::write(STDERR_FILENO, report.data(), report.size());
  (void)written;
}
