/*
 * Tests the login-data hand-off in two ways. In-process, an argument of the form
 * "--logindata-fd=N" makes Receive read pipe N to its end and close it, while any other argument
 * comes back unchanged, and Blank zeroes an argument's bytes. The real client is then spawned once
 * with such a pipe and once with the data as a plain argument. Its start page must see the data,
 * and /proc/<pid>/cmdline must never show it.
 */
#include "app/startup/LoginDataHandOff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace {

// A pipe holding `data`, its writing end closed; answers the reading end.
int PipeWith(const std::string& data) {
  // Only the writing end gets FD_CLOEXEC. The reading end stays inheritable, so a child spawned
  // with "--logindata-fd=N" finds the pipe under that same number.
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  // The data is written in full before any reader exists. Closing the writing end then lets the
  // reader reach end-of-file right after the data.
  const ssize_t written = ::write(ends[1], data.data(), data.size());
  ::close(ends[1]);
  // A failed or short write returns -1, which the callers' checks on the descriptor reject.
  return written == static_cast<ssize_t>(data.size()) ? ends[0] : -1;
}

// Procfs gives the process's arguments separated by NUL bytes, which find() still searches.
std::string CommandLineOf(pid_t pid) { return vt::test::readFile("/proc/" + std::to_string(pid) + "/cmdline"); }

}  // namespace

TEST(LoginDataHandOff, ReadsANamedPipeToItsEndAndTakesAnyOtherArgumentAsItStands) {
  const std::string secret = "{\"token\":\"t0k3n\"}\n";
  const int fd = PipeWith(secret);
  // A result above 2 rules out both -1 and a standard stream.
  ASSERT_GT(fd, STDERR_FILENO);
  EXPECT_EQ(LoginDataHandOff::Receive("--logindata-fd=" + std::to_string(fd)), secret);
  // F_GETFD fails with -1 only on a closed descriptor, so this checks that Receive closed the pipe
  // after reading it.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the pipe stays open";

  struct Case {
    std::string argument;
    std::string login_data;
  } cases[] = {{"tok=1 --x", "tok=1 --x"},
               {"--logindata-fd=", "--logindata-fd="},
               {"--logindata-fd=7x", "--logindata-fd=7x"},
               {"--logindata-fd=0", ""},
               {"--logindata-fd=999", ""}};
  // An empty or non-numeric number is taken as plain login data, while descriptor 0 or one that is
  // not open gives empty data.
  for (const Case& c : cases) EXPECT_EQ(LoginDataHandOff::Receive(c.argument), c.login_data) << c.argument;

  char argument[] = "secret";
  LoginDataHandOff::Blank(argument);
  // sizeof counts the terminating NUL, so all 7 bytes of "secret" must be zero.
  EXPECT_EQ(std::string(argument, sizeof argument), std::string(sizeof argument, '\0'));
}

// The client itself: its page gets the login data either way, and no other
// account can read it in the command line while the client runs.
TEST(LoginDataHandOff, ClientTakesItsLoginDataWithoutShowingItInItsCommandLine) {
  // The page quits the client a while after it has seen the expected data.
  vt::test::writeFile(platform::ProgramFolder() / "ui" / "start.html", R"(<script>
if (appMgr.GetThirdPartLoginData() === "s3cret-login")
  setTimeout(function () { appMsg.sendMessage("COMMAND", [JSON.stringify([{code: 200, param: {}}])]); }, 1500);
</script>)");
  platform::SpawnOptions options;
  options.environment["VELTRION_BACKEND"] = "sim";
  for (const bool through_pipe : {true, false}) {
    SCOPED_TRACE(through_pipe ? "pipe" : "argument");
    const int fd = through_pipe ? PipeWith("s3cret-login") : -1;
    const std::string first = through_pipe ? "--logindata-fd=" + std::to_string(fd) : "s3cret-login";
    // VELTRION_BACKEND=sim in the environment makes the spawned client run headless.
    auto client = platform::Process::Spawn({VELTRION_APP_PATH, first}, options);
    // The child holds its own copy of the reading end, so the parent closes its copy.
    if (fd >= 0) ::close(fd);
    ASSERT_TRUE(client);
    EXPECT_TRUE(vt::test::WaitUntil([&] {
      const std::string line = CommandLineOf(client->pid());
      // Requiring "veltrion" rules out an empty or unread cmdline passing the check. In the
      // argument case the client must have overwritten its own argument.
      return line.find("veltrion") != std::string::npos && line.find("s3cret") == std::string::npos;
    }));
    const std::optional<platform::ExitStatus> status = client->WaitFor(30000);
    // On timeout the client is killed so it does not outlive the test.
    if (!status) client->Kill(SIGKILL);
    ASSERT_TRUE(status) << "the page never saw its login data";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
  }
}
