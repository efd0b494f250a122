/*
 * Each instance registers itself under a fresh inproc URL in a process-wide map. The create
 * function in the table built by Functions() looks that URL up, so the adapter reaches this
 * service by URL alone. Each connection is a heap Client kept in clients_, and its address serves
 * as the opaque voicesig handle. The request functions turn each call into a JSON object with an
 * op field and hand it to the rules under mutex_, and whatever the rules return is appended to
 * queue_. Pump drains queue_, Deliver maps each message onto the matching callback, and run only
 * blocks until stop.
 */
#pragma once
// The voice service inside the test process for the sim tests: the very
// rules class veltrion-voiced runs (VoiceServiceRules), on the test's
// virtual clock, behind the real adapter. The adapter calls the library's
// functions as always; here they hand each request to the rules at once
// and queue what the rules answer, and the test delivers the answers with
// Pump() on its own thread, in the order the service sent them. No
// transport, no timing: a test states exactly when events arrive.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "meeting/VoiceServiceAdapter.h"
#include "siblings/voiced/VoiceServiceRules.h"
#include "siblings/voiced/VoiceTokenIssuer.h"

namespace meeting::test {

class InProcessVoiceService {
 public:
  InProcessVoiceService(const std::string& key, std::function<std::int64_t()> now_s)
      : rules_(key, now_s), issuer_(key), url_("inproc://" + std::to_string(NextNumber())) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry()[url_] = this;
  }
  // Unregistering under the registry lock means a later create naming this URL gets nullptr rather
  // than a pointer to a destroyed service. Clients still in clients_ are destroyed with the map.
  ~InProcessVoiceService() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(url_);
  }

  // One user's IVoiceSignaling: the real adapter over this service.
  std::unique_ptr<VoiceServiceAdapter> Connect() { return VoiceServiceAdapter::CreateOver(Functions(), url_); }
  // A token as the meeting server issues it.
  std::string TokenFor(const std::string& account, std::int64_t expiry_s) const {
    return issuer_.Issue(account, expiry_s);
  }
  // Delivers every queued answer, also those that deliveries cause;
  // answers how many.
  int Pump() {
    // One delivery is taken per pass, and mutex_ is released before Deliver runs, because
    // callbacks may call straight back into the request functions, which lock mutex_. Their
    // answers land at the back of queue_ and this same loop reaches them. For example, a callback
    // that sends a join during delivery makes the join's answers part of this Pump's count.
    int delivered = 0;
    for (;;) {
      Delivery next;
      Client* client = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return delivered;
        next = std::move(queue_.front());
        queue_.pop_front();
        auto it = clients_.find(next.connection);
        // A message for a connection that free has already erased is dropped and is not counted.
        if (it == clients_.end()) continue;  // freed since
        client = it->second.get();
      }
      // Clients are freed only on the test's thread, which is this one.
      Deliver(*client, next.message);
      ++delivered;
    }
  }

 private:
  // The object behind each voicesig handle. logged_in follows the login_ok and logout messages
  // that Deliver has passed on, and it decides what logout does. run_mutex, run_changed and
  // stopped exist only so that run can block until stop.
  struct Client {
    InProcessVoiceService* service;
    voiced::ConnectionId connection;
    voicesig_callbacks callbacks;
    bool logged_in = false;
    std::mutex run_mutex;
    std::condition_variable run_changed;
    bool stopped = false;
  };
  // connection is the addressee the rules chose, which may be a different connection from the one
  // whose request produced the message.
  struct Delivery {
    voiced::ConnectionId connection = 0;
    Json::Value message;
  };

  // Shared by all instances and starting at 0, so the first number handed out is 1.
  static int NextNumber() {
    static std::atomic<int> number{0};
    return ++number;
  }
  static std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Function-local statics are built on first use, so the map and its mutex exist whenever the
  // first service registers. Entries are raw pointers, and only the service's own destructor
  // removes them.
  static std::map<std::string, InProcessVoiceService*>& Registry() {
    static std::map<std::string, InProcessVoiceService*> registry;
    return registry;
  }
  // Reverses the cast made in create; it is valid only for a handle that create returned and free
  // has not yet released.
  static Client& Of(voicesig* handle) { return *reinterpret_cast<Client*>(handle); }

  // The rules are called only while mutex_ is held, here and in free. Outbound messages are queued
  // in the order the rules return them, which is the order Pump will deliver them.
  void Request(Client& client, Json::Value request) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (voiced::Outbound& out : rules_.Handle(client.connection, request))
      queue_.push_back({out.connection, std::move(out.message)});
  }
  // Queues a message straight to this client without consulting the rules.
  void Answer(Client& client, Json::Value message) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({client.connection, std::move(message)});
  }

  static Json::Value Op(const char* op) {
    Json::Value request(Json::objectValue);
    request["op"] = op;
    return request;
  }
  // A null C string is treated as empty, so no request field is ever null.
  static std::string Text(const char* text) { return text ? text : ""; }

  static VoicesigFunctions Functions() {
    VoicesigFunctions f;
    // The registry lock is held until the Client is stored, so the service cannot unregister in
    // between; the lock order is registry first, then service.mutex_. An unknown URL or null
    // callbacks give nullptr. Connection ids start at 1 and only grow, so a freed id is never
    // reused. The callbacks struct is copied, so the caller's struct need not outlive the call.
    f.create = [](const char* url, const voicesig_callbacks* callbacks) -> voicesig* {
      std::lock_guard<std::mutex> lock(RegistryMutex());
      auto it = Registry().find(Text(url));
      if (it == Registry().end() || !callbacks) return nullptr;
      InProcessVoiceService& service = *it->second;
      std::lock_guard<std::mutex> clients_lock(service.mutex_);
      auto client = std::make_unique<Client>();
      client->service = &service;
      client->connection = service.next_connection_++;
      client->callbacks = *callbacks;
      Client* raw = client.get();
      service.clients_[raw->connection] = std::move(client);
      return reinterpret_cast<voicesig*>(raw);
    };
    // Blocks the caller until stop. stopped is never reset, so a run after stop returns at once.
    f.run = [](voicesig* h) {
      Client& c = Of(h);
      std::unique_lock<std::mutex> lock(c.run_mutex);
      c.run_changed.wait(lock, [&] { return c.stopped; });
    };
    f.stop = [](voicesig* h) {
      Client& c = Of(h);
      std::lock_guard<std::mutex> lock(c.run_mutex);
      c.stopped = true;
      c.run_changed.notify_all();
    };
    // The rules are told of the disconnect first, and their messages for other connections are
    // queued. Any message addressed to this connection is dropped by Pump once the erase below has
    // run. Erasing destroys the Client, so the handle must not be used after free.
    f.free = [](voicesig* h) {
      Client& c = Of(h);
      InProcessVoiceService& service = *c.service;
      std::lock_guard<std::mutex> lock(service.mutex_);
      for (voiced::Outbound& out : service.rules_.Disconnect(c.connection))
        service.queue_.push_back({out.connection, std::move(out.message)});
      service.clients_.erase(c.connection);
    };
    // Nothing is answered here: login_ok or login_failed from the rules reaches the callbacks only
    // on the next Pump.
    f.login = [](voicesig* h, const char* account, const char* token) {
      Json::Value request = Op("login");
      request["account"] = Text(account);
      request["token"] = Text(token);
      Of(h).service->Request(Of(h), request);
    };
    // When no login_ok has been delivered, the rules are not asked. Instead a logout message
    // carrying kCodeLogoutAsked is queued for this client alone, so on_logout still fires on the
    // next Pump.
    f.logout = [](voicesig* h) {
      Client& c = Of(h);
      if (c.logged_in) {
        c.service->Request(c, Op("logout"));
      } else {
        Json::Value answer = Op("logout");
        answer["code"] = voiced::kCodeLogoutAsked;
        c.service->Answer(c, answer);
      }
    };
    // join, leave and count differ only in the op name; each one sends the channel to the rules.
    f.join = [](voicesig* h, const char* channel) { Channel(h, "join", channel); };
    f.leave = [](voicesig* h, const char* channel) { Channel(h, "leave", channel); };
    f.query_count = [](voicesig* h, const char* channel) { Channel(h, "count", channel); };
    // The uid goes into the request as an unsigned JSON number.
    f.send_instant = [](voicesig* h, const char* account, uint32_t uid, const char* message, const char* id) {
      Json::Value request = Op("instant_message");
      request["account"] = Text(account);
      request["uid"] = uid;
      request["message"] = Text(message);
      request["id"] = Text(id);
      Of(h).service->Request(Of(h), request);
    };
    f.send_channel = [](voicesig* h, const char* channel, const char* message, const char* id) {
      Json::Value request = Op("channel_message");
      request["channel"] = Text(channel);
      request["message"] = Text(message);
      request["id"] = Text(id);
      Of(h).service->Request(Of(h), request);
    };
    // No media in process: the adapter keeps its own mute state.
    f.set_media = [](voicesig*, const char*, const char*) {};
    f.mute_send = [](voicesig*, int) {};
    return f;
  }
  // Builds {op, channel} and sends it through Request like the other calls.
  static void Channel(voicesig* h, const char* op, const char* channel) {
    Json::Value request = Op(op);
    request["channel"] = Text(channel);
    Of(h).service->Request(Of(h), request);
  }

  // What libvoicesig.so does with each message of the service.
  static void Deliver(Client& client, const Json::Value& m) {
    const voicesig_callbacks& cb = client.callbacks;
    void* const x = cb.context;
    auto text = [&m](const char* name) { return m[name].isString() ? m[name].asString() : std::string(); };
    auto integer = [&m](const char* name) { return m[name].isIntegral() ? m[name].asInt() : 0; };
    const std::uint32_t uid = m["uid"].isUInt() ? m["uid"].asUInt() : 0;
    const std::string op = text("op");
    const std::string channel = text("channel");
    const std::string account = text("account");
    if (op == "login_ok") {
      // Set before the callback, so a logout called from inside on_login_success goes to the
      // rules.
      client.logged_in = true;
      if (cb.on_login_success) cb.on_login_success(x, uid, integer("fd"));
    } else if (op == "login_failed") {
      if (cb.on_login_failed) cb.on_login_failed(x, integer("code"));
    } else if (op == "logout") {
      // Cleared before the callback, so a logout called from inside on_logout is answered locally
      // instead of being sent to the rules.
      client.logged_in = false;
      if (cb.on_logout) cb.on_logout(x, integer("code"));
    } else if (op == "joined") {
      if (cb.on_channel_joined) cb.on_channel_joined(x, channel.data(), channel.size());
    } else if (op == "join_failed") {
      if (cb.on_channel_join_failed) cb.on_channel_join_failed(x, channel.data(), channel.size(), integer("code"));
    } else if (op == "left") {
      if (cb.on_channel_left) cb.on_channel_left(x, channel.data(), channel.size(), integer("code"));
    } else if (op == "user_joined") {
      if (cb.on_channel_user_joined) cb.on_channel_user_joined(x, account.data(), account.size(), uid);
    } else if (op == "user_left") {
      if (cb.on_channel_user_left) cb.on_channel_user_left(x, account.data(), account.size(), uid);
    } else if (op == "user_list") {
      // The strings are all collected first, and their c_str pointers are taken only after
      // accounts stops growing, because push_back may move the strings and leave earlier pointers
      // dangling. All three vectors die when Deliver returns, so the callback must copy whatever
      // it keeps.
      std::vector<std::string> accounts;
      std::vector<const char*> texts;
      std::vector<std::uint32_t> uids;
      for (const Json::Value& member : m["members"]) {
        accounts.push_back(member["account"].asString());
        uids.push_back(member["uid"].asUInt());
      }
      for (const std::string& a : accounts) texts.push_back(a.c_str());
      if (cb.on_channel_user_list)
        cb.on_channel_user_list(x, static_cast<int>(accounts.size()), texts.data(), uids.data());
    } else if (op == "count") {
      if (cb.on_channel_count)
        cb.on_channel_count(x, channel.data(), channel.size(), integer("code"), integer("number"));
    } else if (op == "sent") {
      const std::string id = text("id");
      if (cb.on_message_send_success) cb.on_message_send_success(x, id.data(), id.size());
    } else if (op == "send_error") {
      const std::string id = text("id");
      if (cb.on_message_send_error) cb.on_message_send_error(x, id.data(), id.size(), integer("code"));
    } else if (op == "channel_message") {
      const std::string message = text("message");
      if (cb.on_message_channel)
        cb.on_message_channel(x, channel.data(), channel.size(), account.data(), account.size(), uid, message.data(),
                              message.size());
    } else if (op == "instant_message") {
      const std::string message = text("message");
      if (cb.on_message_instant)
        cb.on_message_instant(x, account.data(), account.size(), uid, message.data(), message.size());
    }
  }

  std::mutex mutex_;  // guards everything below and the rules
  voiced::VoiceServiceRules rules_;
  voiced::VoiceTokenIssuer issuer_;
  const std::string url_;
  voiced::ConnectionId next_connection_ = 1;
  std::map<voiced::ConnectionId, std::unique_ptr<Client>> clients_;
  // FIFO of pending messages: Pump removes from the front, while Request, Answer and free append
  // at the back.
  std::deque<Delivery> queue_;
};

}  // namespace meeting::test
