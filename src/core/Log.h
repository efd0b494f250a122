#pragma once
// The line writer and the general log. Every line is
// "[ YYYY-MM-DD HH:MM:SS ]    message\n" with the local time; a file that has
// grown past 1 MiB (1,048,576 bytes) is emptied before the next line, a file
// of exactly 1 MiB still grows. Thread rules: callable from any thread and
// from several processes at once; each line is one write() on a freshly
// opened O_APPEND descriptor, so lines never interleave.
#include <cstdint>
#include <string>

// Size above which a log file is emptied before the next line.
inline constexpr std::int64_t kLogFileLimitBytes = 1048576;
// Formatting buffer of the general log: messages of this length or longer
// are dropped.
inline constexpr int kLogMessageBufferBytes = 4096;

// Appends one time-stamped line to the file at `path` (created 0644 when
// missing). Returns 0 when the line was written and the file closed cleanly,
// -1 when the file could not be opened or the write or close failed.
int LogToFile(const std::string& path, const std::string& message);

// printf-style line into "Veltrion.log" in the program folder. `category`
// names the caller's area and is not written anywhere. Returns the formatted
// length, or 0 or less when nothing was written (an empty message, one of
// 4,096 bytes and longer, or a file that could not be written).
// The first call of a process computes the log path once (program folder at
// that moment) and notes "LogToFile_Ex Set LogFileName" and the path in
// "tmp.log" of the per-user runtime folder.
int LogToFile_Ex(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The general log's full path, fixed by the first LogToFile_Ex call of the
// process (calling this counts as that first use).
const std::string& GeneralLogPath();
// A process started by another (a render process) writes into the log its
// starter names: call before the first line. False (and no change) for a
// path that is not absolute or once the path is fixed.
bool SetGeneralLogPath(const std::string& path);

// Formats `epoch_seconds` as local time "%4d-%02d-%02d %02d:%02d:%02d" into
// `out` (at least 20 bytes); answers the length. Shared with the benchmark.
int FormatLogTime(long long epoch_seconds, char* out, int out_size);
