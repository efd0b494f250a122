/*
 * Tests the logging functions. LogToFile appends one time-stamped line per call to the file it is
 * given, empties that file first once it is larger than kLogFileLimitBytes, and answers 0 or -1.
 * LogToFile_Ex formats printf-style, writes every category to the general log Veltrion.log and
 * answers the message length. Each ModuleLog writes its own file in the program folder. Output is
 * read back through logMessages, which fails the test on any line without the time-stamp prefix.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/ModuleLog.h"
#include "core/LogTestSupport.h"
#include "platform/os/Paths.h"
#include "support/SelfChild.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using vt::test::logMessages;
using vt::test::readFile;

namespace {

// What LogToFile_Ex appended to "Veltrion.log" during `action`.
template <typename F>
std::string appendedToGeneralLog(F action) {
  // Earlier tests in the same process have already written to the general log, so only the part
  // appended by `action` is returned.
  const fs::path log = GeneralLogPath();
  const std::string before = readFile(log);
  action();
  const std::string after = readFile(log);
  EXPECT_EQ(after.compare(0, before.size(), before), 0) << "earlier lines are kept";
  // The min keeps substr from throwing if the log came back shorter than before.
  return after.substr(std::min(before.size(), after.size()));
}

}  // namespace

TEST(LogToFile, WritesOneTimeStampedLineAndAnswersZero) {
  const fs::path file = vt::test::makeTempDir("log") / "a.txt";
  // The message is stored as given: "%s" is not expanded and "\\n" stays two characters.
  EXPECT_EQ(LogToFile(file.string(), "hello %s \\n"), 0);
  EXPECT_EQ(LogToFile(file.string(), ""), 0);
  EXPECT_EQ(logMessages(readFile(file)), (std::vector<std::string>{"hello %s \\n", ""}));
  // Each line is "[ " (2) + a 19-character time stamp + " ]    " (6) + the message + "\n" (1). The
  // two messages are 11 and 0 bytes long, so the file holds 2*28+11 = 67 bytes.
  EXPECT_EQ(readFile(file).size(), 2 * (2 + 19 + 6 + 1) + 11u);
}

TEST(LogToFile, FileOverOneMebibyteIsEmptiedFirstAndOneOfExactlyOneMebibyteGrows) {
  struct Case {
    std::int64_t size;
    bool emptied;
  } cases[] = {{kLogFileLimitBytes - 1, false}, {kLogFileLimitBytes, false}, {kLogFileLimitBytes + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path file = vt::test::makeTempDir("log") / "big.txt";
    vt::test::writeFile(file, std::string(static_cast<size_t>(c.size), 'x'));
    ASSERT_EQ(LogToFile(file.string(), "next"), 0);
    const std::string content = readFile(file);
    // 2 + 19 + 6 + 4 for "next" + 1 gives 32 bytes per line.
    const size_t line_size = 2 + 19 + 6 + 4 + 1;
    if (c.emptied) {
      EXPECT_EQ(logMessages(content), std::vector<std::string>{"next"});
    } else {
      ASSERT_EQ(content.size(), static_cast<size_t>(c.size) + line_size);
      EXPECT_EQ(logMessages(content.substr(static_cast<size_t>(c.size))), std::vector<std::string>{"next"});
    }
  }
}

TEST(LogToFile, UnopenableFileAnswersFailure) {
  const fs::path dir = vt::test::makeTempDir("log");
  // A missing parent folder, a folder used as the file and an empty path all answer -1.
  EXPECT_EQ(LogToFile((dir / "missing" / "a.txt").string(), "x"), -1);
  EXPECT_EQ(LogToFile(dir.string(), "x"), -1) << "a folder is not a log file";
  EXPECT_EQ(LogToFile("", "x"), -1);
}

TEST(LogToFile, ConcurrentWritersNeverInterleaveLines) {
  const fs::path file = vt::test::makeTempDir("log") / "shared.txt";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Lines of over 300 bytes from four threads make any split write visible; 4*200 = 800
      // well-formed lines means that none interleaved.
      for (int i = 0; i < 200; ++i) LogToFile(file.string(), "thread " + std::to_string(t) + std::string(300, 'y'));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(logMessages(readFile(file)).size(), 800u);
}

TEST(LogToFileEx, GeneralLogIsVeltrionLogInTheProgramFolder) {
  EXPECT_EQ(fs::path(GeneralLogPath()).filename(), "Veltrion.log");
}

TEST(LogToFileEx, CategoryIsNotWrittenAndEveryCategoryLandsInTheGeneralLog) {
  int result = 0;
  const std::string added =
      appendedToGeneralLog([&] { result = LogToFile_Ex("OnSpeakerReport.txt", "speaker %d of %s", 3, "g1"); });
  // 15 is the length of "speaker 3 of g1"; the category is not used as a file name anywhere.
  EXPECT_EQ(result, 15);
  EXPECT_EQ(logMessages(added), std::vector<std::string>{"speaker 3 of g1"});
  EXPECT_FALSE(fs::exists(platform::ProgramFolder() / "OnSpeakerReport.txt"));
  EXPECT_FALSE(fs::exists("OnSpeakerReport.txt"));
}

TEST(LogToFileEx, MessagesOf4096BytesOrEmptyAreDropped) {
  struct Case {
    size_t length;
    bool written;
  } cases[] = {{0, false}, {1, true}, {4095, true}, {4096, false}, {10000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string message(c.length, 'm');
    int result = 0;
    const std::string added = appendedToGeneralLog([&] { result = LogToFile_Ex("MainLogic", "%s", message.c_str()); });
    if (c.written) {
      EXPECT_EQ(result, static_cast<int>(c.length));
      EXPECT_EQ(logMessages(added), std::vector<std::string>{message});
    } else {
      EXPECT_LE(result, 0);
      EXPECT_EQ(added, "");
    }
  }
}

// Child: a fresh process whose first general-log calls note the log path.
TEST(LogChild, DISABLED_FirstCalls) {
  // 5 and 3 are the lengths of "one 1" and "two"; an empty category is still logged.
  EXPECT_EQ(LogToFile_Ex("MainLogic", "one %d", 1), 5);
  EXPECT_EQ(LogToFile_Ex("", "two"), 3);
}

TEST(LogToFileEx, FirstCallOfAProcessNotesTheLogPathInTheRuntimeTmpLog) {
  const fs::path dir = vt::test::makeTempDir("first");
  const fs::path program = dir / "program";
  const fs::path runtime = dir / "run";
  fs::create_directories(program);
  // The child's program folder and XDG runtime folder point into a fresh temporary folder, so its
  // first-call note goes to a tmp.log this test can read.
  platform::ExitStatus status =
      vt::test::runSelfTest("LogChild.DISABLED_FirstCalls",
                            {{"VELTRION_PROGRAM_DIR", program.string()}, {"XDG_RUNTIME_DIR", runtime.string()}});
  ASSERT_TRUE(status.exited && status.code == 0);
  EXPECT_EQ(logMessages(readFile(runtime / "tmp.log")),
            (std::vector<std::string>{"LogToFile_Ex Set LogFileName", (program / "Veltrion.log").string()}));
  EXPECT_EQ(logMessages(readFile(program / "Veltrion.log")), (std::vector<std::string>{"one 1", "two"}));
}

TEST(ModuleLog, EachModuleWritesItsOwnFileInTheProgramFolder) {
  struct Case {
    ModuleLog& log;
    const char* file;
  } cases[] = {
      {TmpTxtLog(), "tmp.txt"}, {AutoUpdateLog(), "autoupdate.txt"}, {AgoraCallBackLog(), "AgoraCallBack.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = platform::ProgramFolder() / c.file;
    // Removing the file first leaves only this case's two lines to compare.
    fs::remove(file);
    EXPECT_EQ(c.log.Path(), file.string());
    EXPECT_EQ(c.log.Write(std::string("to ") + c.file), 0);
    EXPECT_EQ(c.log.Printf("n=%d", 5), 0);
    EXPECT_EQ(logMessages(readFile(file)), (std::vector<std::string>{std::string("to ") + c.file, "n=5"}));
  }
}
