/*
 * Runs a loopback HTTP server for pages. POST /event bodies become timestamped JSON records that
 * WaitFor matches, and GET /command long-polls a per-page queue that Queue fills. Each connection
 * is served on its own thread, kept in connections_ and joined by Stop. mutex_ guards records_,
 * commands_, next_command_id_ and connections_, and changed_ wakes the waiters whenever records or
 * queues change or stopping begins.
 */
#include "app/ProbeServer.h"

#include <cerrno>

#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <json/reader.h>
#include <json/writer.h>
#include <sstream>

namespace vt::test {

namespace {

// How long an empty GET /command is held before it is answered 204.
constexpr int kLongPollMs = 1000;

void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Any status other than 200 or 204 is labelled Bad Request. The CORS headers and the 204 to
// OPTIONS let a page of any origin call the server.
void Respond(int fd, int status, const std::string& body) {
  std::ostringstream out;
  out << "HTTP/1.1 " << status
      << (status == 200   ? " OK"
          : status == 204 ? " No Content"
                          : " Bad Request")
      << "\r\n"
      << "Access-Control-Allow-Origin: *\r\n"
      << "Access-Control-Allow-Headers: *\r\n"
      << "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      << "Cache-Control: no-store\r\n"
      << "Content-Type: application/json\r\n"
      << "Content-Length: " << body.size() << "\r\n"
      << "Connection: close\r\n\r\n"
      << body;
  SendAll(fd, out.str());
}

// For example, "/command?page=main&x=1" with key "page" gives "main". No '?', an absent key, or a
// bare "page" without '=' all give empty. Values are not percent-decoded.
std::string QueryValue(const std::string& target, const std::string& key) {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return {};
  std::istringstream pairs(target.substr(question + 1));
  std::string pair;
  while (std::getline(pairs, pair, '&')) {
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == key) return equals == std::string::npos ? std::string() : pair.substr(equals + 1);
  }
  return {};
}

}  // namespace

ProbeServer::~ProbeServer() { Stop(); }

bool ProbeServer::Start() {
  listener_ = ListenOnLoopback(&port_);
  if (listener_ < 0) return false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void ProbeServer::Stop() {
  // Makes a repeated Stop, or a Stop after a failed Start, a no-op.
  if (listener_ < 0) return;
  stopping_ = true;
  // Wakes connection threads held in NextCommand so they finish promptly instead of running out
  // their wait.
  changed_.notify_all();
  // The acceptor is joined before the swap, so no thread can be added to connections_ afterwards
  // and be missed.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  listener_ = -1;
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
}

void ProbeServer::AcceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // A connection opened ahead of time and never used must not hold a
    // thread for ever.
    timeval timeout{2, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Taken because Stop swaps connections_ out under the same lock.
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, connection] {
      Serve(connection);
      ::close(connection);
    });
  }
}

void ProbeServer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  std::size_t header_end = std::string::npos;
  // A close or the 2 s receive timeout before the header end drops the connection with no reply.
  while ((header_end = request.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream head(request.substr(0, header_end));
  std::string method, target;
  head >> method >> target;
  std::size_t content_length = 0;
  std::string line;
  while (std::getline(head, line)) {
    if (strncasecmp(line.c_str(), "content-length:", 15) == 0) content_length = std::stoul(line.substr(15));
  }
  // Bytes read past the header end already count towards the body.
  std::string body = request.substr(header_end + 4);
  while (body.size() < content_length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    body.append(buffer, static_cast<std::size_t>(n));
  }

  if (method == "OPTIONS") return Respond(fd, 204, "");
  if (method == "POST" && target.rfind("/event", 0) == 0) {
    Json::Value record;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream in(body);
    if (!Json::parseFromStream(reader, in, &record, &errors)) return Respond(fd, 400, "");
    // Steady-clock milliseconds, comparable only with other steady-clock readings in this process.
    record["received_ms"] = static_cast<Json::Int64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    {
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(record));
    }
    changed_.notify_all();
    return Respond(fd, 200, "{}");
  }
  if (method == "GET" && target.rfind("/command", 0) == 0) {
    const std::string page = QueryValue(target, "page");
    const std::string command = NextCommand(page);
    if (command.empty()) return Respond(fd, 204, "");
    // A page of a client that has ended (an update's restart) may still
    // hold a poll here; its command goes back for the page that lives.
    char peeked = 0;
    // A non-blocking one-byte peek. A result of 0 means the client closed, and an error other than
    // EAGAIN means the socket is broken. Pushing to the front keeps the command ahead of later
    // ones.
    const ssize_t peek = ::recv(fd, &peeked, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peek == 0 || (peek < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      {
        std::lock_guard lock(mutex_);
        commands_[page].push_front(command);
      }
      changed_.notify_all();
      return;
    }
    return Respond(fd, 200, command);
  }
  Respond(fd, 400, "");
}

// Indexing commands_ creates an empty queue for a page not seen before. Returns empty after
// kLongPollMs with nothing queued, or when stopping.
std::string ProbeServer::NextCommand(const std::string& page) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(kLongPollMs),
                    [&] { return stopping_ || !commands_[page].empty(); });
  auto& queue = commands_[page];
  if (queue.empty()) return {};
  std::string command = std::move(queue.front());
  queue.pop_front();
  return command;
}

// Ids rise by one per call across all pages. Each command is queued as the JSON text
// {"id":…,"script":…}.
int ProbeServer::Queue(const std::string& page, const std::string& script) {
  int id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_command_id_++;
    Json::Value command;
    command["id"] = id;
    command["script"] = script;
    commands_[page].push_back(Json::writeString(Json::StreamWriterBuilder(), command));
  }
  changed_.notify_all();
  return id;
}

// Returns a copy of the earliest record that matches, rechecking all records on each notify. On
// timeout it returns a null Json::Value.
Json::Value ProbeServer::WaitFor(const Match& match, int timeout_ms) {
  std::unique_lock lock(mutex_);
  Json::Value found;
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const Json::Value& record : records_) {
      if (match(record)) {
        found = record;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Only records are cleared. Queued commands stay.
void ProbeServer::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

std::vector<Json::Value> ProbeServer::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace vt::test
