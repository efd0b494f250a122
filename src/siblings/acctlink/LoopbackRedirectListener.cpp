#include "siblings/acctlink/LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t kMaxRequestHeadBytes = 16384;

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int ms = RemainingMs(deadline);
    if (ms == 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, ms);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// The request head, or empty when the peer sent none before the deadline.
std::string ReadHead(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string head;
  char buffer[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHeadBytes) {
    if (!WaitReadable(fd, deadline)) return {};
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

void Answer(int fd, const char* status, const std::string& body) {
  std::string response = std::string("HTTP/1.1 ") + status +
                         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                         "Connection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < response.size()) {
    ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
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

}  // namespace

LoopbackRedirectListener::LoopbackRedirectListener() {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(socket_, 8) != 0 ||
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

std::optional<std::map<std::string, std::string>> LoopbackRedirectListener::WaitForRedirect(
    std::chrono::steady_clock::time_point deadline) {
  if (!ok()) return std::nullopt;
  for (;;) {
    if (!WaitReadable(socket_, deadline)) return std::nullopt;
    int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string head = ReadHead(client, deadline);
    // "GET /callback?code=...&state=... HTTP/1.1"
    std::size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    std::size_t first = line.find(' ');
    std::size_t last = line.rfind(' ');
    std::string target = first != std::string::npos && last > first ? line.substr(first + 1, last - first - 1) : "";
    std::size_t question = target.find('?');
    std::string path = target.substr(0, question);
    if (line.rfind("GET ", 0) != 0 || path != "/callback") {
      Answer(client, "404 Not Found", "<!doctype html><title>Not found</title>");
      close(client);
      continue;
    }
    Answer(client, "200 OK",
           "<!doctype html><meta charset=\"utf-8\"><title>Sign-in</title>"
           "<p>The sign-in has reached the application. You may close this page.</p>");
    close(client);
    return ParseQuery(question == std::string::npos ? std::string() : target.substr(question + 1));
  }
}
