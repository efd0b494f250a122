// libvoicesig.so, loaded by full path from the program folder as the client
// loads it, against a stand-in service that answers the log-in with frames
// no correct service sends. The library reports what it can read, skips
// what it cannot, and keeps reading: the process never ends over them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Process.h"
#include "siblings/voicesig/voicesig.h"

namespace {

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;

  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
    changed.notify_all();
  }
  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60),
                            [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
  }
};

Seen* SeenOf(void* context) { return static_cast<Seen*>(context); }

TEST(VoicesigOddFrames, SkippedOrReadSafelyAndTheClientGoesOn) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("voicesig-odd-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string port_file = (folder / "port").string();
  auto service = platform::Process::Spawn({"/usr/bin/python3", VT_ODD_SERVICE, port_file});
  ASSERT_TRUE(service);
  int port = 0;
  for (int i = 0; i < 3000 && port == 0; ++i) {
    std::ifstream(port_file) >> port;
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(port, 0) << "the stand-in service did not start";

  void* library = dlopen(VT_VOICESIG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(library) << dlerror();
  auto create = reinterpret_cast<decltype(&voicesig_create)>(dlsym(library, "voicesig_create"));
  auto run = reinterpret_cast<decltype(&voicesig_run)>(dlsym(library, "voicesig_run"));
  auto stop = reinterpret_cast<decltype(&voicesig_stop)>(dlsym(library, "voicesig_stop"));
  auto free_client = reinterpret_cast<decltype(&voicesig_free)>(dlsym(library, "voicesig_free"));
  auto login = reinterpret_cast<decltype(&voicesig_login)>(dlsym(library, "voicesig_login"));
  ASSERT_TRUE(create && run && stop && free_client && login);

  Seen seen;
  voicesig_callbacks callbacks{};
  callbacks.context = &seen;
  callbacks.on_login_success = [](void* c, uint32_t uid, int) { SeenOf(c)->Add("login " + std::to_string(uid)); };
  callbacks.on_channel_user_list = [](void* c, int count, const char* const* accounts, const uint32_t* uids) {
    std::string event = "list";
    for (int i = 0; i < count; ++i) event += " [" + std::string(accounts[i]) + "," + std::to_string(uids[i]) + "]";
    SeenOf(c)->Add(event);
  };
  callbacks.on_channel_count = [](void* c, const char* channel, size_t size, int code, int number) {
    SeenOf(c)->Add("count " + std::string(channel, size) + " " + std::to_string(code) + " " + std::to_string(number));
  };
  callbacks.on_channel_user_joined = [](void* c, const char* account, size_t size, uint32_t uid) {
    SeenOf(c)->Add("joined [" + std::string(account, size) + "," + std::to_string(uid) + "]");
  };
  callbacks.on_channel_left = [](void* c, const char* channel, size_t size, int code) {
    SeenOf(c)->Add("left [" + std::string(channel, size) + "," + std::to_string(code) + "]");
  };
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/voice";
  voicesig* client = create(url.c_str(), &callbacks);
  std::thread loop([&] { run(client); });
  login(client, "p1", "any-token");

  // The ordinary answer after the odd ones arrives: nothing before it
  // ended the loop or the process.
  EXPECT_TRUE(seen.WaitFor("count after 0 2"));
  stop(client);
  loop.join();
  free_client(client);
  service->Kill(SIGTERM);
  service->Wait();
  std::filesystem::remove_all(folder);

  EXPECT_EQ(seen.events, (std::vector<std::string>{
                             "login 1001",
                             // Entries that are no objects keep their place, empty.
                             "list [,0] [,0] [,0] [a,1001] [,0]",
                             "count c 0 0",
                             "joined [,0]",
                             // Deep nesting, an array and the "left" nested past
                             // the limit are skipped; a field of the wrong type
                             // reads as empty.
                             "left [,1]",
                             "count after 0 2",
                         }));
}

}  // namespace
