#pragma once
// A loopback HTTP server through which the e2e tests watch and drive real
// pages: the probe script injected into the demo pages posts what happens
// (page loaded, bridge events, bridge replies, script results) as JSON
// records to POST /event, and long-polls GET /command?page=<name> for
// scripts to run. The test waits for records and queues scripts.
//
// Thread rules: Start/Stop on the test thread; the server answers on its
// own threads; WaitFor, Queue and Records may be called from any thread.
#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {

class ProbeServer {
 public:
  using Match = std::function<bool(const Json::Value&)>;

  ProbeServer() = default;
  ~ProbeServer();
  ProbeServer(const ProbeServer&) = delete;
  ProbeServer& operator=(const ProbeServer&) = delete;

  // Listens on 127.0.0.1 on a free port; false when it cannot.
  bool Start();
  void Stop();
  int port() const { return port_; }

  // The first record (of all received so far, oldest first) that matches;
  // waits up to timeout_ms for one. A null value after the time-out.
  Json::Value WaitFor(const Match& match, int timeout_ms);
  // Every record received so far.
  std::vector<Json::Value> Records() const;
  // Forgets the records received so far.
  void Clear();
  // Queues `script` for the page named `page`; answers the command's id
  // (the "id" of its "result" record).
  int Queue(const std::string& page, const std::string& script);

 private:
  void AcceptLoop();
  void Serve(int connection);
  std::string NextCommand(const std::string& page);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json::Value> records_;                         // guarded by mutex_
  std::map<std::string, std::deque<std::string>> commands_;  // guarded by mutex_
  std::vector<std::thread> connections_;                     // guarded by mutex_
  int next_command_id_ = 1;                                  // guarded by mutex_
};

}  // namespace vt::test
