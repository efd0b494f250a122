/*
 * Serves the browser's redirect on a loopback port, using one thread and poll. The constructor
 * binds to port 0 and reads back the port the system chose; on any failure port_ stays 0, so ok()
 * is false. WaitForRedirect keeps a list of accepted connections, each with its own give-up time,
 * and reads request heads as they arrive. It answers and drops every request that is not GET
 * /callback with the expected state, and returns the query of the first request that is.
 * ParseRequestHead and ParseQuery turn a head into a path and decoded parameters.
 */
#include "siblings/acctlink/LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One accepted connection still sending its request head.
struct Connection {
  int fd = -1;
  std::string head;
  // The time at which the connection is closed if its head is still incomplete: the accept time
  // plus connection_timeout_ms_.
  Clock::time_point give_up;
};

int MillisecondsUntil(Clock::time_point when) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  // Capped at 60000 so the int cannot overflow. poll then wakes at least once a minute, and the
  // loop re-checks the deadline.
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

void Answer(int fd, const char* status, const std::string& body) {
  std::string response = std::string("HTTP/1.1 ") + status +
                         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                         "Connection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < response.size()) {
    // Never wait for a peer that does not read: the answer is a courtesy.
    ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full send buffer or a closed peer ends the answer early, and a partial answer is accepted.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes '+' as a blank and '%' with two hex digits as that byte. A '%' without two hex digits
// after it is kept as it is, so "a%2" stays "a%2" while "%41" becomes "A".
std::string Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool SameText(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so the comparison does not reveal
  // how much of a guessed state matched. Differing lengths return at once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool HeadComplete(const std::string& head) {
  // A bare "\n\n" also ends a head, for clients that send only line feeds.
  return head.find("\r\n\r\n") != std::string::npos || head.find("\n\n") != std::string::npos;
}

}  // namespace

LoopbackRedirectListener::LoopbackRedirectListener(int connection_timeout_ms)
    : connection_timeout_ms_(connection_timeout_ms) {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  // On any failure port_ stays 0. The socket stays open, and the destructor closes it.
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(socket_, 16) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackRedirectListener::~LoopbackRedirectListener() {
  if (socket_ >= 0) close(socket_);
}

std::string LoopbackRedirectListener::RedirectUri() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/callback";
}

std::map<std::string, std::string> LoopbackRedirectListener::ParseQuery(const std::string& query) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  // The "<=" ensures the last pair is read, whether it follows a final '&' or the query has none
  // at all. Empty pairs from "&&" or a trailing '&' are skipped. Example: "a=1&&b&a=2" gives a="1"
  // and b="".
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      std::size_t equals = pair.find('=');
      std::string name = Decode(pair.substr(0, equals));
      std::string value = equals == std::string::npos ? std::string() : Decode(pair.substr(equals + 1));
      values.emplace(std::move(name), std::move(value));
    }
    start = end + 1;
  }
  return values;
}

std::optional<LoopbackRedirectListener::Request> LoopbackRedirectListener::ParseRequestHead(std::string_view head) {
  // "GET /callback?code=...&state=... HTTP/1.1"
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, 4) != "GET ") return std::nullopt;
  std::string_view rest = line.substr(4);
  std::size_t blank = rest.find(' ');
  // Exactly one blank must separate the method from the target: "GET  /callback HTTP/1.1" fails
  // here, because the text after the first blank does not start with "HTTP/".
  if (blank == std::string_view::npos || rest.substr(blank + 1).substr(0, 5) != "HTTP/") return std::nullopt;
  std::string_view target = rest.substr(0, blank);
  if (target.empty() || target.front() != '/') return std::nullopt;
  std::size_t fragment = target.find('#');
  // The fragment is cut off before the query is split, so it cannot end up inside the last value.
  if (fragment != std::string_view::npos) target = target.substr(0, fragment);
  std::size_t question = target.find('?');
  Request request;
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = ParseQuery(std::string(target.substr(question + 1)));
  return request;
}

std::optional<std::map<std::string, std::string>> LoopbackRedirectListener::WaitForRedirect(
    const std::string& state, Clock::time_point deadline) {
  if (!ok()) return std::nullopt;
  std::vector<Connection> connections;
  // Closes the connection and erases it. Callers walk the list from the end, so an erase never
  // shifts an index that is still to be visited.
  auto close_at = [&connections](std::size_t i) {
    close(connections[i].fd);
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
  };
  struct Closer {
    std::vector<Connection>& all;
    // Closes whatever is still open on every return path, including the one that returns the
    // redirect.
    ~Closer() {
      for (const Connection& c : all) close(c.fd);
    }
  } closer{connections};

  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return std::nullopt;
    for (std::size_t i = connections.size(); i-- > 0;) {
      if (now >= connections[i].give_up) close_at(i);
    }
    Clock::time_point wake = deadline;
    for (const Connection& c : connections) wake = std::min(wake, c.give_up);

    std::vector<pollfd> watched;
    watched.push_back({socket_, POLLIN, 0});
    for (const Connection& c : connections) watched.push_back({c.fd, POLLIN, 0});
    // watched[0] is the listening socket and watched[i + 1] is connections[i]. This pairing holds
    // because new connections are accepted only after the heads are handled.
    int ready = poll(watched.data(), watched.size(), MillisecondsUntil(wake));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    // A time-out or EINTR goes round the loop again, where the deadline and the give-up times are
    // checked.
    if (ready <= 0) continue;

    // Heads first, so that a connection accepted now cannot shift indices.
    for (std::size_t i = connections.size(); i-- > 0;) {
      if (watched[i + 1].revents == 0) continue;
      Connection& c = connections[i];
      char buffer[2048];
      ssize_t n = recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      // Spurious readiness or an interrupted call keeps the connection. Zero (peer closed) or any
      // other error drops it.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) {
        close_at(i);
        continue;
      }
      c.head.append(buffer, static_cast<std::size_t>(n));
      // The size cap is checked before completeness, so a head over kMaxRequestHeadBytes is
      // refused even if its end arrived in the same read.
      if (c.head.size() > kMaxRequestHeadBytes) {
        Answer(c.fd, "431 Request Header Fields Too Large", "<!doctype html><title>Too large</title>");
        close_at(i);
        continue;
      }
      if (!HeadComplete(c.head)) continue;
      std::optional<Request> request = ParseRequestHead(c.head);
      // An unparsable head or another path gets a 404 and is dropped without ending the wait.
      if (!request || request->path != "/callback") {
        Answer(c.fd, "404 Not Found", "<!doctype html><title>Not found</title>");
        close_at(i);
        continue;
      }
      auto given = request->query.find("state");
      if (given == request->query.end() || !SameText(given->second, state)) {
        // Not this login's redirect: someone else's, stale or forged.
        Answer(c.fd, "400 Bad Request", "<!doctype html><title>Not this sign-in</title>");
        close_at(i);
        continue;
      }
      Answer(c.fd, "200 OK",
             "<!doctype html><meta charset=\"utf-8\"><title>Sign-in</title>"
             "<p>The sign-in has reached the application. You may close this page.</p>");
      close_at(i);
      // After this return, Closer closes the connections that are still waiting.
      return std::move(request->query);
    }

    if (watched[0].revents != 0) {
      for (;;) {
        // Accepts until accept4 fails, which on this non-blocking socket happens once no more
        // connections are queued.
        int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        // The oldest connection is at index 0 because new ones are appended, and closing it keeps
        // the count at kMaxConnections.
        if (connections.size() >= kMaxConnections) close_at(0);  // the oldest waits longest
        connections.push_back(Connection{client, {}, Clock::now() + std::chrono::milliseconds(connection_timeout_ms_)});
      }
    }
  }
}
