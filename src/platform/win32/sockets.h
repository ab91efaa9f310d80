// The WinSock subset the HTTP client calls, over POSIX sockets.  Every call
// that could block is bounded: name lookups, connects, sends and receives
// each wait at most the socket deadline (10 s), so a silent or slow peer
// cannot hold the calling thread for ever.  IPv4 only, as gethostbyname is.
#pragma once

#include <cstdint>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

#include "platform/win32/types.h"

namespace win32 {

inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr DWORD kSocketTimeoutMs = 10000;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
};

// The one shape gethostbyname answers with: one IPv4 address.
struct HOSTENT {
  const char* h_name;
  short h_addrtype;    // AF_INET
  short h_length;      // 4
  char** h_addr_list;  // one address (network order), then null
};

// No-ops that succeed; counted so that a caller's pairing can be checked.
int WSAStartup(WORD version, WSADATA* data) noexcept;
int WSACleanup() noexcept;
int WsaStartedCount() noexcept;  // WSAStartup calls not yet matched by WSACleanup

// The first IPv4 address of the host, in storage of the calling thread that
// the next call reuses; null when the name is not a plain host name
// (letters, digits, "-" and "." only), does not resolve, or the lookup takes
// longer than the deadline (a late answer is dropped).
HOSTENT* gethostbyname(const char* name) noexcept;

// A TCP socket (close-on-exec), or INVALID_SOCKET.
SOCKET socket(int af, int type, int protocol) noexcept;
// Connects within the deadline; afterwards sends and receives wait at most
// the deadline per call.  SOCKET_ERROR on failure or time-out.
int connect(SOCKET s, const sockaddr* name, int length) noexcept;
// Sends what the system takes in one call; a peer that has gone away is an
// error, never a signal.  SOCKET_ERROR on failure or time-out.
int send(SOCKET s, const char* buf, int length, int flags) noexcept;
// The bytes received, 0 when the peer closed, SOCKET_ERROR on failure or
// time-out.
int recv(SOCKET s, char* buf, int length, int flags) noexcept;
// Shortens the receive wait of the next recv calls (at most the deadline);
// 0 or less means the deadline.
void SocketReceiveWaitSet(SOCKET s, DWORD ms) noexcept;
int closesocket(SOCKET s) noexcept;

// A monotonic clock in milliseconds for socket deadlines (never the frame
// clock, which stands still while a command blocks).
DWORD SocketClockMs() noexcept;
// The deadline every blocking call waits at most: kSocketTimeoutMs unless a
// test shortens it.
DWORD SocketTimeoutMs() noexcept;

// Test seam: a resolver map replaces DNS (names not in it do not resolve),
// connects to port 80 go to `port80` instead, and the deadline is `timeoutMs`.
struct SocketTestSeam {
  std::map<std::string, std::uint32_t> hosts;  // name -> IPv4 address, host order
  std::uint16_t port80 = 80;
  DWORD timeoutMs = kSocketTimeoutMs;
};
// Installs a copy (null: real lookups, port 80, the 10 s deadline).
void SocketTestSeamSet(const SocketTestSeam* seam) noexcept;

}  // namespace win32
