/*
 * Lists a process and all its descendants, then has gdb print every thread's backtrace for each
 * one, with the process's command line in front, all joined into one text report. ProcessTree
 * reads the parent of every entry in /proc and walks down from the root, so parents come before
 * their children, and Capture works through that list in order. A single temporary file named
 * after the root takes gdb's output. It is removed before each gdb run and again at the end, so
 * each process's text stays separate.
 */
#include "app/ThreadStacks.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/os/Process.h"
#include "support/TestEnvironment.h"

namespace vt::test {

namespace {

namespace fs = std::filesystem;

// The parent of `pid` from /proc/<pid>/stat (field 4, after the command
// name in parentheses, which may itself hold spaces and parentheses).
pid_t ParentOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // For "123 (a) b) S 1 ..." the last ')' is the real end of the name, so the rest reads state "S"
  // and parent 1; an unreadable or vanished process gives an empty string and -1.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

std::string CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text) {
    // Arguments are separated by NUL bytes, so "gdb\0-p\0" becomes "gdb -p ".
    if (c == '\0') c = ' ';
  }
  return text;
}

}  // namespace

std::vector<pid_t> ThreadStacks::ProcessTree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Skips entries that are not process ids, such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    children.emplace(ParentOf(name), static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> tree{root};
  // The loop bound is re-read as children are appended, so the whole subtree is visited level by
  // level; a root with no children yields just itself.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

std::string ThreadStacks::Capture(pid_t root) {
  std::string report;
  std::error_code ec;
  const fs::path out = fs::temp_directory_path() / ("veltrion-stacks-" + std::to_string(root) + ".txt");
  for (pid_t pid : ProcessTree(root)) {
    report += "==== process " + std::to_string(pid) + ": " + CommandLineOf(pid) + "\n";
    fs::remove(out, ec);  // the child appends
    platform::SpawnOptions options;
    options.search_path = true;
    options.stdout_file = out.string();
    options.stderr_file = out.string();
    auto gdb = platform::Process::Spawn(
        {"gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex", "set pagination off", "-ex", "thread apply all bt"},
        options);
    if (!gdb) {
      report += "(gdb could not be started)\n";
      continue;
    }
    // A gdb still running after 60 seconds is killed and reaped, and whatever it wrote so far is
    // still added.
    if (!gdb->WaitFor(60000)) {
      gdb->Kill(9);
      gdb->Wait();
    }
    report += readFile(out);
  }
  fs::remove(out, ec);
  return report;
}

}  // namespace vt::test
