/*
 * Runs one plain HTTP exchange at a time over a single client object made on first use. A caller
 * connects, sends its request, reads the response header, asks AdvHttpContentLength for the body
 * size, receives the body and closes, in that order, because later steps use the socket and
 * headers that earlier ones left in the client. A failing network step goes through Fail, which
 * closes the connection, while a refused content length leaves the closing to the caller.
 */
#include "general/http_client.h"

#include <cstring>
#include <memory>
#include <netinet/in.h>

#include "platform/win32/sockets.h"

namespace {

std::unique_ptr<HttpClient> g_client;

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

u32 Fail(HttpClient& client, const char* error) {
  client.lastError = error;
  AdvHttpClose(client);
  return kHttpFailed;
}

// The time left of `span` ms from `start` on the socket clock (0 when spent).
u32 Left(u32 start, u32 span) noexcept {
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
  const u32 spent = win32::SocketClockMs() - start;
  return spent >= span ? 0 : span - spent;
}

}  // namespace

// Lines are stored at CR, and four line-end bytes in a row finish the header. For "A", CR, LF, CR,
// LF the first CR stores "A", the second finds an empty line and stores nothing, and the last LF
// brings the count to 4.
HttpHeaderStep AdvHttpHeaderFeed(HttpHeaderReader& reader, u8 byte) {
  if (++reader.bytes > kHttpHeaderMaxBytes) return HttpHeaderStep::kFailed;
  if (byte == '\r') {
    if (!reader.line.empty()) {
      if (reader.lines.size() >= kHttpHeaderMaxLines) return HttpHeaderStep::kFailed;
      reader.lines.push_back(std::move(reader.line));
      // A moved-from string has unspecified contents, so it is cleared before the next line is
      // collected.
      reader.line.clear();
    }
    ++reader.lineEnds;
  } else if (byte == '\n') {
    ++reader.lineEnds;
    if (reader.lineEnds >= 4) return HttpHeaderStep::kDone;
  } else {
    reader.line.push_back(static_cast<char>(byte));
    reader.lineEnds = 0;
  }
  return HttpHeaderStep::kMore;
}

// The status line is kept whole under the name "HTTP", where AdvHttpContentLength looks for it. No
// lines at all counts as success with an empty list, which the caller has to test for.
bool AdvHttpParseHeaderLines(const std::vector<std::string>& lines, std::vector<HttpHeader>& out) {
  out.clear();
  if (lines.empty()) return true;
  if (lines[0].compare(0, 4, "HTTP") != 0) return false;
  out.push_back({"HTTP", lines[0]});
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Splits at the first colon and blank, so later ones stay in the value.
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      out.push_back({line.substr(0, colon), line.substr(colon + 2)});
    } else {
      out.push_back({line, line.substr(1)});  // lines are never empty
    }
  }
  return true;
}

// The length is set only on success and is 0 otherwise. A status other than 200 fails, and so does
// a reply without a Content-Length; the first such header decides.
bool AdvHttpContentLength(const std::vector<HttpHeader>& headers, i32& length) noexcept {
  length = 0;
  for (const HttpHeader& h : headers) {
    if (h.name == "HTTP") {
      const std::string& v = h.value;
      const std::size_t blank = v.find(' ');
      if (v.compare(0, 4, "HTTP") != 0 || blank == std::string::npos || blank + 1 >= v.size() ||
          !IsDigit(v[blank + 1])) {
        return false;
      }
      u32 status = 0;
      // Stopping once the value passes 1000 keeps a long run of digits from overflowing: 99999
      // ends at 9999 and is refused.
      for (std::size_t i = blank + 1; i < v.size() && IsDigit(v[i]) && status <= 1000; ++i) {
        status = status * 10 + static_cast<u32>(v[i] - '0');
      }
      if (status != 200) return false;
    } else if (h.name == "Content-Length") {
      const std::string& v = h.value;
      std::size_t i = 0;
      while (i < v.size() && IsBlank(v[i])) ++i;
      const std::size_t first = i;
      long long n = 0;
      for (; i < v.size() && IsDigit(v[i]); ++i) {
        n = n * 10 + (v[i] - '0');
        // Tested after each digit, so n cannot overflow and the cast to i32 below loses nothing;
        // 2147483648 is refused.
        if (n > 0x7FFFFFFF) return false;
      }
      if (i == first) return false;
      while (i < v.size() && IsBlank(v[i])) ++i;
      // Only blanks may follow the number, so "12, 12" is refused.
      if (i != v.size()) return false;
      length = static_cast<i32>(n);
      return true;
    }
  }
  return false;
}

HttpClient& AdvHttpClient() {
  if (!g_client) g_client = std::make_unique<HttpClient>();
  return *g_client;
}

// Never creates the client, so a handler for failed allocation can call it without allocating
// again.
HttpClient* AdvHttpClientFind() noexcept { return g_client.get(); }

// An earlier connection must be closed first, because its socket number is overwritten here.
u32 AdvHttpConnect(HttpClient& client, const char* host) {
  client.socket = win32::INVALID_SOCKET;
  client.timeoutMs = win32::SocketTimeoutMs();
  win32::WSADATA data;
  win32::WSAStartup(0x0101, &data);
  // Set before the first step that can fail, so that the close in Fail also calls WSACleanup.
  client.started = true;
  const win32::HOSTENT* entry = win32::gethostbyname(host);
  if (entry == nullptr || entry->h_addr_list[0] == nullptr) return Fail(client, "HTTP: gethostbyname error");
  client.socket = win32::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (client.socket == win32::INVALID_SOCKET) return Fail(client, "HTTP: socket error");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  std::memcpy(&to.sin_addr, entry->h_addr_list[0], 4);
  if (win32::connect(client.socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    return Fail(client, "HTTP: connect error");
  }
  return 0;
}

u32 AdvHttpSend(HttpClient& client, const char* bytes, u32 count) {
  client.startTime = win32::SocketClockMs();
  u32 sent = 0;
  while (sent < count) {
    const int n = win32::send(client.socket, bytes + sent, static_cast<int>(count - sent), 0);
    if (n <= 0) return Fail(client, "HTTP: send error");
    sent += static_cast<u32>(n);
    if (Left(client.startTime, client.timeoutMs) == 0) return Fail(client, "HTTP: send timeout error");
  }
  return 0;
}

// Success with got below count means the peer closed early, so a caller needing every byte must
// compare the two.
u32 AdvHttpRecv(HttpClient& client, char* buffer, u32 count, u32& got) {
  client.startTime = win32::SocketClockMs();
  got = 0;
  while (got < count) {
    // Each wait gets only the time left, so the whole call keeps the deadline.
    const u32 left = Left(client.startTime, client.timeoutMs);
    if (left == 0) return Fail(client, "HTTP: recv timeout error");
    win32::SocketReceiveWaitSet(client.socket, left);
    const int n = win32::recv(client.socket, buffer + got, static_cast<int>(count - got), 0);
    if (n < 0) {
      return Fail(client,
                  Left(client.startTime, client.timeoutMs) == 0 ? "HTTP: recv timeout error" : "HTTP: recv error");
    }
    if (Left(client.startTime, client.timeoutMs) == 0) return Fail(client, "HTTP: recv timeout error");
    if (n == 0) break;
    got += static_cast<u32>(n);
  }
  return 0;
}

u32 AdvHttpReadResponseHeader(HttpClient& client) {
  constexpr const char* kParseError = "HTTP: Parse response header error";
  // One deadline for the whole header, not one per byte: a peer that drips
  // bytes cannot stretch it.
  const u32 start = win32::SocketClockMs();
  client.startTime = start;
  HttpHeaderReader reader;
  for (;;) {
    const u32 left = Left(start, client.timeoutMs);
    if (left == 0) return Fail(client, kParseError);
    win32::SocketReceiveWaitSet(client.socket, left);
    char byte = 0;
    // Reading one byte at a time leaves the start of the body in the socket for AdvHttpRecv.
    if (win32::recv(client.socket, &byte, 1, 0) != 1) return Fail(client, kParseError);
    const HttpHeaderStep step = AdvHttpHeaderFeed(reader, static_cast<u8>(byte));
    if (step == HttpHeaderStep::kFailed) return Fail(client, kParseError);
    if (step == HttpHeaderStep::kDone) break;
  }
  if (!AdvHttpParseHeaderLines(reader.lines, client.headers)) return Fail(client, kParseError);
  return 0;
}

// Both marks are reset, so a repeated call does nothing.
void AdvHttpClose(HttpClient& client) noexcept {
  if (client.socket != win32::INVALID_SOCKET) {
    win32::closesocket(client.socket);
    // Never closed twice: the number may belong to another file by then.
    client.socket = win32::INVALID_SOCKET;
  }
  if (client.started) win32::WSACleanup();
  client.started = false;
}

// References from AdvHttpClient are invalid after this; its next call makes a new client.
void AdvHttpRelease() noexcept { g_client.reset(); }
