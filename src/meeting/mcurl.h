#pragma once
// The meeting's HTTP client: many transfers at once on one worker thread,
// over libcurl's multi interface. Every transfer pushed while the client is
// not stopping ends in exactly one call of its completion, on the worker
// thread: with the server's reply, or with the reason there was none (the
// network, TLS, the time-out, a redirect to another server, a full queue).
// Once stop() has begun nothing more is handed out: the owner is going away.
//
// Certificates are always checked (a CA bundle may be named for servers of a
// private authority); only http and https are spoken; redirects are followed
// only within the same scheme, host and port, because the request's token
// header would otherwise go to whichever server the redirect names.
// Time-outs are measured on the clock given at construction.
//
// Thread rules: push() from any thread; start and stop from the owner's
// thread; completions run on the worker thread, one at a time.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "meeting/HttpTransfer.h"
#include "platform/desktop/Clock.h"

namespace meeting {

class mcurl {
 public:
  struct Options {
    std::string ca_bundle_path;  // extra trusted authorities; empty: the system's
    std::int64_t timeout_ms = 15000;
    std::size_t max_queued = 128;    // waiting to start
    std::size_t max_running = 1024;  // in flight at once
    int max_redirects = 2;
    std::size_t max_reply_bytes = 1 << 20;
  };

  mcurl(const platform::Clock& clock, Options options);
  // Stops without a grace period.
  ~mcurl();
  mcurl(const mcurl&) = delete;
  mcurl& operator=(const mcurl&) = delete;

  // Starts the worker thread; items pushed before wait for it. False when
  // libcurl could not be set up (nothing will ever be sent).
  bool Run_Mcurl();
  // Refuses new items, gives the transfers in flight up to grace_ms of real
  // time to reach their server, then ends the worker. Replies are no longer
  // handed out. Safe to call more than once.
  void stop(std::int64_t grace_ms);

  // Queues a transfer. False when the client is stopping (dropped without a
  // completion). A full queue is not refused here: the item completes at
  // once, on the worker thread, with the failure "queue full". Without a
  // working libcurl the item completes at once, on the caller's thread.
  bool push(HttpTransfer item);

  std::size_t runningCount() const;

 private:
  struct Running;

  void Run();
  void StartWaiting(std::deque<HttpTransfer>& waiting);
  bool StartTransfer(HttpTransfer item, int redirects, std::int64_t deadline_ms);
  void Finish(void* easy, int curl_code);
  void ExpireOverdue();
  void Complete(std::unique_ptr<Running> running, const HttpOutcome& outcome);
  int NextWaitMs() const;

  const platform::Clock& clock_;
  const Options options_;
  void* multi_ = nullptr;

  mutable std::mutex mutex_;  // guards the fields below
  std::deque<HttpTransfer> queue_;
  std::vector<HttpTransfer> refused_;
  std::size_t running_count_ = 0;
  bool stopping_ = false;
  std::int64_t grace_end_steady_ms_ = 0;

  // Worker thread only.
  std::map<void*, std::unique_ptr<Running>> running_;

  std::thread worker_;
};

}  // namespace meeting
