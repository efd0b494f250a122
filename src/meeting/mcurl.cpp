/*
 * Runs HTTP requests on one worker thread over a curl multi handle, handing each outcome to the
 * request's on_done callback. push() queues items under mutex_ and wakes the worker; Run() moves
 * queued items into running transfers up to max_running, drives curl, and passes finished and
 * overdue transfers to Finish and ExpireOverdue, which end in Complete. Running holds one
 * transfer's handle, headers, reply and deadline and is the target of curl's write and header
 * callbacks. Run_Mcurl must be called before any queued item starts, and once stop() has begun
 * Complete drops outcomes without calling on_done.
 */
#include "meeting/mcurl.h"

#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>

#include "core/Log.h"

namespace meeting {
namespace {

// Idle waits are ended by curl_multi_wakeup(); this only bounds them.
constexpr int kIdleWaitMs = 60000;
// How often running transfers look at the clock for their time-out.
constexpr int kDeadlineCheckMs = 100;

// Steady time for the stop grace period, kept apart from clock_, which times the request
// deadlines.
std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool GlobalInit() {
  // A function-local static runs curl_global_init once for all instances; if it fails no multi
  // handle is made.
  static const bool ok = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  return ok;
}

// Scheme, host and port of a URL, lower-cased by the URL parser; empty when
// it does not parse.
std::string OriginOf(const std::string& url) {
  CURLU* parsed = curl_url();
  std::string origin;
  if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = std::string(scheme) + "://" + host + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return origin;
}

}  // namespace

// One transfer in flight, owned by running_ under its easy handle; its address is the data pointer
// of both curl callbacks, so the object must stay put while curl holds the handle.
struct mcurl::Running {
  HttpTransfer item;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string reply;
  // -1 until a Content-Length header is seen.
  long content_length = -1;
  bool reply_too_large = false;
  std::size_t max_reply_bytes = 0;
  int redirects = 0;
  std::int64_t deadline_ms = 0;

  // Frees the header list and easy handle; each path here removes the handle from the multi handle
  // before a Running is dropped.
  ~Running() {
    curl_slist_free_all(headers);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }

  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Running*>(user);
    const size_t bytes = size * count;
    // A chunk that would take the reply past max_reply_bytes is refused whole: with a limit of
    // 1000 and 900 held, a 200-byte chunk stops the transfer and Finish reports "reply too large".
    if (self->reply.size() + bytes > self->max_reply_bytes) {
      self->reply_too_large = true;
      return 0;  // ends the transfer
    }
    self->reply.append(data, bytes);
    return bytes;
  }

  static size_t Header(char* line, size_t size, size_t count, void* user) {
    auto* self = static_cast<Running*>(user);
    const size_t bytes = size * count;
    static constexpr char kName[] = "Content-Length:";
    constexpr size_t kNameLength = sizeof kName - 1;
    // Names match case-insensitively; requiring more bytes than the name keeps the value length
    // positive, and strtol skips the blank, so "Content-Length: 42\r\n" gives 42.
    if (bytes > kNameLength && strncasecmp(line, kName, kNameLength) == 0) {
      self->content_length = std::strtol(std::string(line + kNameLength, bytes - kNameLength).c_str(), nullptr, 10);
    }
    return bytes;
  }
};

mcurl::mcurl(const platform::Clock& clock, Options options) : clock_(clock), options_(std::move(options)) {
  LogToFile_Ex("", "new mcurl");
  // Without global init or a multi handle, multi_ stays null; Run_Mcurl then returns false and
  // push fails each item at once on the caller's thread.
  if (GlobalInit()) multi_ = curl_multi_init();
  LogToFile_Ex("", "mcurl::Init");
}

mcurl::~mcurl() {
  // stop(0) makes the worker end at its next check, abandoning transfers, before the multi handle
  // it uses is freed.
  stop(0);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

bool mcurl::Run_Mcurl() {
  LogToFile_Ex("", "In Run_Mcurl");
  if (multi_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // A second call starts no second thread: it returns true while running and false once stop has
  // begun.
  if (stopping_ || worker_.joinable()) return !stopping_;
  worker_ = std::thread([this] { Run(); });
  LogToFile_Ex("", "Mid Run_Mcurl   2");
  return true;
}

void mcurl::stop(std::int64_t grace_ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first stop sets the grace end, so a later call neither extends nor shortens it.
    if (!stopping_) {
      stopping_ = true;
      grace_end_steady_ms_ = SteadyNowMs() + grace_ms;
    }
  }
  // Wakes a curl_multi_poll in progress so the worker sees the flag without waiting out its
  // timeout.
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
  // No join when called on the worker itself, e.g. from an on_done callback, where joining would
  // deadlock; Run then ends on its own.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool mcurl::push(HttpTransfer item) {
  if (multi_ == nullptr) {
    // No client could be made: the request fails now, on the caller's thread.
    HttpOutcome outcome;
    outcome.failure = "no HTTP client";
    if (item.on_done) item.on_done(outcome);
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    // Beyond max_queued the item goes to refused_ and the worker later fails it with "queue full",
    // yet push still returns true; only a stop in progress returns false.
    if (queue_.size() >= options_.max_queued) {
      refused_.push_back(std::move(item));
    } else {
      queue_.push_back(std::move(item));
    }
  }
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
  return true;
}

// Reads the count Run publishes under mutex_; running_ itself is not locked.
std::size_t mcurl::runningCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_count_;
}

void mcurl::Run() {
  LogToFile_Ex("", "mcurl::Run start");
  while (true) {
    std::deque<HttpTransfer> waiting;
    std::vector<HttpTransfer> refused;
    bool stopping = false;
    std::int64_t grace_end = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping = stopping_;
      grace_end = grace_end_steady_ms_;
      if (!stopping) {
        // Free slots under max_running: with max_running 4 and 3 running, one queued item is taken
        // and the rest stay queued.
        const std::size_t room = options_.max_running > running_.size() ? options_.max_running - running_.size() : 0;
        while (!queue_.empty() && waiting.size() < room) {
          waiting.push_back(std::move(queue_.front()));
          queue_.pop_front();
        }
        // Items are taken inside the lock and failed outside it, so on_done callbacks can call
        // push without deadlocking.
        refused.swap(refused_);
      }
    }
    for (HttpTransfer& item : refused) {
      HttpOutcome outcome;
      outcome.failure = "queue full";
      if (item.on_done) item.on_done(outcome);
    }
    StartWaiting(waiting);
    // While stopping no new items are taken; the loop keeps driving running transfers until none
    // are left or the steady grace end passes.
    if (stopping && (running_.empty() || SteadyNowMs() >= grace_end)) break;

    const std::size_t before = running_.size();
    int still_running = 0;
    // Finished transfers are collected right after perform; Finish may start a follow-up transfer
    // for a redirect.
    curl_multi_perform(multi_, &still_running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
    }
    // Deadlines are on clock_ and are checked about every kDeadlineCheckMs while transfers run, so
    // a time-out is noticed about that late.
    ExpireOverdue();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Published for runningCount() callers on other threads.
      running_count_ = running_.size();
    }
    // A finished transfer makes room for a waiting one: look at the queue
    // again before waiting.
    if (running_.size() < before) continue;
    curl_multi_poll(multi_, nullptr, 0, NextWaitMs(), nullptr);
  }
  // Whatever is still in flight or waiting is abandoned: nobody is left to
  // take the replies.
  for (auto& [easy, running] : running_) curl_multi_remove_handle(multi_, easy);
  std::size_t abandoned = running_.size();
  running_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned += queue_.size() + refused_.size();
    queue_.clear();
    refused_.clear();
    running_count_ = 0;
  }
  LogToFile_Ex("", "mcurl::Run end, %zu requests abandoned", abandoned);
}

// With nothing running only a wakeup or this bound ends the wait; with transfers the short wait
// lets ExpireOverdue run.
int mcurl::NextWaitMs() const {
  if (running_.empty()) return kIdleWaitMs;
  return kDeadlineCheckMs;
}

void mcurl::StartWaiting(std::deque<HttpTransfer>& waiting) {
  for (HttpTransfer& item : waiting) {
    // Each request's time-out starts when it leaves the queue, not when it was pushed.
    const std::int64_t deadline_ms = clock_.nowMs() + options_.timeout_ms;
    StartTransfer(std::move(item), 0, deadline_ms);
  }
}

bool mcurl::StartTransfer(HttpTransfer item, int redirects, std::int64_t deadline_ms) {
  auto running = std::make_unique<Running>();
  running->item = std::move(item);
  running->redirects = redirects;
  running->deadline_ms = deadline_ms;
  running->max_reply_bytes = options_.max_reply_bytes;
  // On any failure before the handle joins the multi handle, the request is completed at once with
  // a failure text and false is returned.
  running->easy = curl_easy_init();
  if (running->easy == nullptr) {
    HttpOutcome outcome;
    outcome.failure = "no transfer handle";
    Complete(std::move(running), outcome);
    return false;
  }
  CURL* easy = running->easy;
  const HttpTransfer& t = running->item;
  curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Running::Write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, running.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Running::Header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, running.get());
  // A body or a token makes the request a POST; with a token and no body an explicit
  // "Content-Length: 0" header is sent, and header_line is added only in this branch.
  if (!t.body.empty() || !t.token.empty()) {
    if (t.body.empty()) running->headers = curl_slist_append(running->headers, "Content-Length: 0");
    if (!t.token.empty()) {
      running->headers = curl_slist_append(running->headers, ("openToken: " + t.token).c_str());
    }
    if (!t.header_line.empty()) {
      running->headers = curl_slist_append(running->headers, t.header_line.c_str());
    }
    if (running->headers != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, running->headers);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(t.body.size()));
    // COPYPOSTFIELDS makes curl keep its own copy of the body, so the item's string need not
    // outlive this call.
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, t.body.c_str());
  }
  // One connection per request.
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  // Peer and host checks stay on; ca_bundle_path replaces curl's default CA store only when set.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_bundle_path.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_bundle_path.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
  // Redirects are followed by Finish(), which checks where they lead.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    HttpOutcome outcome;
    outcome.failure = "transfer not started";
    Complete(std::move(running), outcome);
    return false;
  }
  running_.emplace(easy, std::move(running));
  return true;
}

// Takes the transfer out of running_ first, so a completion or redirect never sees it twice; an
// unknown handle is ignored.
void mcurl::Finish(void* easy, int curl_code) {
  auto it = running_.find(easy);
  if (it == running_.end()) return;
  std::unique_ptr<Running> running = std::move(it->second);
  running_.erase(it);
  const CURLMcode removed = curl_multi_remove_handle(multi_, easy);
  if (removed != CURLM_OK) {
    LogToFile_Ex("", "### curl_multi_remove_handle false -> cc: %d", static_cast<int>(removed));
  }
  HttpOutcome outcome;
  // A refusal from Running::Write surfaces here as a curl error and is reported as "reply too
  // large" instead of curl's text.
  if (curl_code != CURLE_OK) {
    LogToFile_Ex("", "ERROR ### not (CURLMSG_DONE == msg->msg && msg->data.result == CURLM_OK)");
    outcome.failure =
        running->reply_too_large ? "reply too large" : curl_easy_strerror(static_cast<CURLcode>(curl_code));
    Complete(std::move(running), outcome);
    return;
  }
  long status = 0;
  curl_easy_getinfo(running->easy, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(running->easy, CURLINFO_REDIRECT_URL, &location);
  // A 3xx with a Location fails past max_redirects or when the target's origin differs or does not
  // parse; otherwise the same item restarts at the target with one more redirect and the original
  // deadline, so the whole chain shares one time-out.
  if (status >= 300 && status < 400 && location != nullptr) {
    const std::string target = location;
    if (running->redirects >= options_.max_redirects) {
      outcome.failure = "too many redirects";
    } else if (OriginOf(target).empty() || OriginOf(target) != OriginOf(running->item.url)) {
      outcome.failure = "redirect to another server refused";
    } else {
      HttpTransfer again = std::move(running->item);
      again.url = target;
      StartTransfer(std::move(again), running->redirects + 1, running->deadline_ms);
      return;
    }
    Complete(std::move(running), outcome);
    return;
  }
  // Every other status, 4xx, 5xx and 3xx without Location included, counts as a reply; the caller
  // judges http_status.
  outcome.replied = true;
  outcome.http_status = status;
  outcome.content_length = running->content_length;
  outcome.body = std::move(running->reply);
  Complete(std::move(running), outcome);
}

void mcurl::ExpireOverdue() {
  const std::int64_t now_ms = clock_.nowMs();
  // Overdue handles are collected first because erasing from running_ while iterating it would
  // invalidate the loop.
  std::vector<void*> overdue;
  for (const auto& [easy, running] : running_) {
    if (now_ms >= running->deadline_ms) overdue.push_back(easy);
  }
  for (void* easy : overdue) {
    auto it = running_.find(easy);
    std::unique_ptr<Running> running = std::move(it->second);
    running_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    HttpOutcome outcome;
    outcome.failure = "timed out";
    Complete(std::move(running), outcome);
  }
}

void mcurl::Complete(std::unique_ptr<Running> running, const HttpOutcome& outcome) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once stop has begun the outcome is dropped: the Running is freed without calling on_done.
    if (stopping_) return;
  }
  auto on_done = std::move(running->item.on_done);
  // The handle and headers are freed before the callback runs and mutex_ is not held, so on_done
  // may push new requests.
  running.reset();
  if (on_done) on_done(outcome);
}

}  // namespace meeting
