/*
 * Offers Winsock-style calls on top of POSIX sockets, for IPv4 connections, with time limits on
 * lookup, connect, send and receive. A caller resolves a name with gethostbyname, then creates a
 * socket and connects it; connect installs the limits that send and recv later run under. The test
 * seam, shared behind a mutex, can replace the host table, the port used for loopback port 80 and
 * the time limit.
 */
#include "platform/win32/sockets.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace win32 {
namespace {

std::atomic<int> g_wsaStarted{0};

// Guards the pointer alone. The seam it points to is const, and readers take their own shared_ptr,
// so replacing it does not pull it from under a running call.
std::mutex g_seamMutex;
std::shared_ptr<const SocketTestSeam> g_seam;

std::shared_ptr<const SocketTestSeam> Seam() noexcept {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  return g_seam;
}

bool PlainHostName(const char* name) noexcept {
  if (name == nullptr || *name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A lookup the caller may stop waiting for: the helper thread owns its half
// and drops the answer when nobody waits any more.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  // Separate from found, because a failed lookup must end the wait as well.
  bool finished = false;
  bool found = false;
  std::uint32_t address = 0;  // network order
};

// getaddrinfo takes no time limit, so it runs on a detached thread and the caller waits for at
// most ms. After a time-out that thread runs on until its lookup ends, which is why it holds its
// own copies of the name and the shared pointer.
bool ResolveWithin(const std::string& name, DWORD ms, std::uint32_t& address) noexcept {
  try {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, name] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* list = nullptr;
      const bool ok = ::getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0 && list != nullptr;
      // Locked after the slow call: wait_for must retake this mutex to return, so holding it
      // during the lookup would defeat the limit.
      std::lock_guard<std::mutex> lock(lookup->mutex);
      if (ok) {
        lookup->found = true;
        lookup->address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
      }
      if (list) ::freeaddrinfo(list);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    // The predicate covers an answer that arrived before the wait began, as well as spurious
    // wake-ups.
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lookup->finished; })) return false;
    address = lookup->address;
    return lookup->found;
  } catch (...) {
    return false;  // no thread to be had: as an unknown host
  }
}

// Never 0, which the socket options read as "wait for ever".
timeval TimeVal(DWORD ms) noexcept {
  if (ms == 0) ms = 1;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  // The microseconds must stay below one million, hence the split: 1500 ms gives 1 s and 500000
  // µs.
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

bool SetWait(SOCKET s, int option, DWORD ms) noexcept {
  const timeval tv = TimeVal(ms);
  return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool SetBlocking(SOCKET s, bool blocking) noexcept {
  const int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(s, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

}  // namespace

int WSAStartup(WORD /*version*/, WSADATA* data) noexcept {
  if (data) *data = {0x0101, 0x0101};
  g_wsaStarted.fetch_add(1);
  return 0;
}

int WSACleanup() noexcept {
  g_wsaStarted.fetch_sub(1);
  return 0;
}

int WsaStartedCount() noexcept { return g_wsaStarted.load(); }

// The result lies in thread-local storage: the caller must not free it, and the next successful
// call on the same thread overwrites it.
HOSTENT* gethostbyname(const char* name) noexcept {
  thread_local std::uint32_t address;
  thread_local char* addressList[2];
  thread_local HOSTENT entry;
  thread_local char hostName[256];
  if (!PlainHostName(name) || std::strlen(name) >= sizeof hostName) return nullptr;
  std::uint32_t found = 0;
  if (const auto seam = Seam()) {
    const auto it = seam->hosts.find(name);
    // With a seam installed, an unlisted host fails without a real lookup.
    if (it == seam->hosts.end()) return nullptr;
    // The seam stores addresses in host order, whereas ResolveWithin already delivers network
    // order.
    found = htonl(it->second);
  } else if (!ResolveWithin(name, SocketTimeoutMs(), found)) {
    return nullptr;
  }
  address = found;
  std::strcpy(hostName, name);
  addressList[0] = reinterpret_cast<char*>(&address);
  addressList[1] = nullptr;
  entry = {hostName, AF_INET, 4, addressList};
  return &entry;
}

SOCKET socket(int af, int type, int protocol) noexcept {
  // Close-on-exec keeps the socket out of programs the process starts.
  const int s = ::socket(af, type | SOCK_CLOEXEC, protocol);
  return s < 0 ? INVALID_SOCKET : s;
}

// Connects in non-blocking mode so that the wait can be limited with poll, then makes the socket
// blocking again for send and recv.
int connect(SOCKET s, const sockaddr* name, int length) noexcept {
  if (name == nullptr || length < static_cast<int>(sizeof(sockaddr_in)) || name->sa_family != AF_INET) {
    return SOCKET_ERROR;
  }
  sockaddr_in to;
  std::memcpy(&to, name, sizeof to);
  if (const auto seam = Seam(); seam && ntohs(to.sin_port) == 80 && ntohl(to.sin_addr.s_addr) == INADDR_LOOPBACK) {
    to.sin_port = htons(seam->port80);
  }
  const DWORD ms = SocketTimeoutMs();
  if (!SetBlocking(s, false)) return SOCKET_ERROR;
  int r = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (r != 0 && errno == EINPROGRESS) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // Worked out anew on each round, so interruptions by signals do not lengthen the total wait.
      // Once nothing is left poll is skipped, as a negative time would make it wait for ever.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{s, POLLOUT, 0};
      const int n = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return SOCKET_ERROR;  // time-out or failure
      // Being writable only says that the attempt has ended; SO_ERROR tells whether it succeeded.
      int error = 0;
      socklen_t size = sizeof error;
      r = (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) ? 0 : -1;
      break;
    }
  }
  if (r != 0) return SOCKET_ERROR;
  if (!SetBlocking(s, true) || !SetWait(s, SO_RCVTIMEO, ms) || !SetWait(s, SO_SNDTIMEO, ms)) return SOCKET_ERROR;
  return 0;
}

int send(SOCKET s, const char* buf, int length, int flags) noexcept {
  if (length < 0) return SOCKET_ERROR;
  for (;;) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the process. Fewer bytes than asked may be sent, so callers must check the
    // count.
    const ssize_t n = ::send(s, buf, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return SOCKET_ERROR;
  }
}

int recv(SOCKET s, char* buf, int length, int flags) noexcept {
  if (length < 0) return SOCKET_ERROR;
  for (;;) {
    const ssize_t n = ::recv(s, buf, static_cast<std::size_t>(length), flags);
    // For a non-zero length on a stream, 0 means the peer has closed its side.
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return SOCKET_ERROR;  // EAGAIN: the receive wait ran out
  }
}

// Can shorten the receive wait but not exceed the general limit: with a limit of 5000, 200 stays
// 200 while 0 and 9000 become 5000. Call it after connect, which sets the wait itself.
void SocketReceiveWaitSet(SOCKET s, DWORD ms) noexcept {
  const DWORD limit = SocketTimeoutMs();
  SetWait(s, SO_RCVTIMEO, ms == 0 || ms > limit ? limit : ms);
}

int closesocket(SOCKET s) noexcept { return s >= 0 && ::close(s) == 0 ? 0 : SOCKET_ERROR; }

// Wraps modulo 2^32, about every 49.7 days. Unsigned subtraction still gives the right interval:
// from 0xFFFFFFFB to 5 is 10 ms.
DWORD SocketClockMs() noexcept {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

DWORD SocketTimeoutMs() noexcept {
  const auto seam = Seam();
  return seam ? seam->timeoutMs : kSocketTimeoutMs;
}

// Keeps a copy, so the caller's seam may go away afterwards; null removes the seam. If the copy
// cannot be made, the previous seam stays in force.
void SocketTestSeamSet(const SocketTestSeam* seam) noexcept {
  std::shared_ptr<const SocketTestSeam> copy;
  if (seam) {
    try {
      copy = std::make_shared<const SocketTestSeam>(*seam);
    } catch (...) {
      return;
    }
  }
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_seam = std::move(copy);
}

}  // namespace win32
