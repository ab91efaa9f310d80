// A loopback HTTP server the test starts and stops itself: it listens on
// 127.0.0.1 at an ephemeral port, reads each request up to its blank line,
// then plays a canned answer (pieces with pauses, byte by byte if asked) and
// closes or holds the connection until it is stopped.  The socket seam maps
// the test's host names to it.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win32/sockets.h"

namespace advtest {

struct HttpAnswerPiece {
  std::string bytes;
  int pauseMsBefore = 0;
  int dripMs = 0;  // > 0: one byte at a time, this far apart
};

struct HttpAnswer {
  std::vector<HttpAnswerPiece> pieces;
  bool holdOpen = false;  // keep the connection until the server stops
};

class HttpFakeServer {
 public:
  explicit HttpFakeServer(HttpAnswer answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t size = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpFakeServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  HttpFakeServer(const HttpFakeServer&) = delete;
  HttpFakeServer& operator=(const HttpFakeServer&) = delete;

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // The seam that maps each name to this server (others do not resolve).
  win32::SocketTestSeam Seam(std::vector<std::string> names, DWORD timeoutMs) const {
    win32::SocketTestSeam seam;
    for (const std::string& n : names) seam.hosts[n] = INADDR_LOOPBACK;
    seam.port80 = port_;
    seam.timeoutMs = timeoutMs;
    return seam;
  }

 private:
  bool WaitFor(int fd, short events) {
    while (!stop_) {
      pollfd p{fd, events, 0};
      const int n = ::poll(&p, 1, 10);
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  }
  bool Pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return !stop_;
  }
  bool SendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      if (!WaitFor(fd, POLLOUT)) return false;
      const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  void Serve() {
    while (!stop_) {
      if (!WaitFor(listener_, POLLIN)) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      std::string request;
      char buf[512];
      while (request.find("\r\n\r\n") == std::string::npos && WaitFor(fd, POLLIN)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      bool open = true;
      for (const HttpAnswerPiece& piece : answer_.pieces) {
        if (!open || !Pause(piece.pauseMsBefore)) break;
        if (piece.dripMs > 0) {
          for (std::size_t i = 0; open && i < piece.bytes.size(); ++i) {
            open = SendAll(fd, &piece.bytes[i], 1) && Pause(piece.dripMs);
          }
        } else {
          open = SendAll(fd, piece.bytes.data(), piece.bytes.size());
        }
      }
      if (answer_.holdOpen) {
        while (open && !stop_) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 10) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) break;
        }
      }
      ::close(fd);
    }
  }

  HttpAnswer answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace advtest
