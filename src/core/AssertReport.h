#pragma once
// Reports a failed assertion and lets execution continue. The report goes to
// standard error (where a debugger or the terminal sees it), never to a file
// or a dialog:
//   "\n***Assert failed!!!***\nExpression: FALSE\nFile: <file>\n"
//   "Code line: <line>\nFunction: <function>\nDescription: <description>\n\n"
// Thread rules: any thread; one write per report.
#include <string>

void ReportAssert(const char* file, int line, const char* function, const char* description);

// The report text, for callers that route it elsewhere and for tests.
std::string FormatAssertReport(const char* file, int line, const char* function, const char* description);
