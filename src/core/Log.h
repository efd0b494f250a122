#pragma once
// The line writer and the general log. Every line is
// "[ YYYY-MM-DD HH:MM:SS ]    message\n"; a file that has grown past 1 MiB is
// emptied before the next line. Thread rules: callable from any thread; each
// line is one write on a freshly opened file.
#include <string>

// Appends one time-stamped line to the file at `path`. Returns 0 when the
// file could not be opened, otherwise the result of closing it (0 on success
// as fclose answers, so callers test "opened" with the first form only).
int LogToFile(const std::string& path, const std::string& message);

// printf-style line into "Veltrion.log" in the program folder. `category`
// names the caller's area and is not written. Returns the formatted length,
// or 0 or less when nothing was written (empty or 4,096 bytes and longer).
int LogToFile_Ex(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
