// The HTTP client of download_text: one plain TCP connection to port 80 per
// request, one GET, the response header read byte by byte, the status and
// Content-Length checked.  The peer is untrusted: the header has one deadline
// for the whole of it and a size cap, the length is digits only, and every
// socket wait is bounded.  The calling thread (the frame thread, or the work
// process inside an asynchronous block) blocks meanwhile, so the frame
// freezes for at most the deadlines of connect, send, header and body.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/qel/qel_types.h"
#include "platform/win32/types.h"

inline constexpr u32 kHttpFailed = 0x80004005u;
inline constexpr std::size_t kHttpHeaderMaxBytes = 16 * 1024;
inline constexpr std::size_t kHttpHeaderMaxLines = 100;
inline constexpr std::size_t kHttpRequestMax = 1024;
inline constexpr i32 kHttpBodyMax = 2045;

struct HttpHeader {
  std::string name;
  std::string value;
};

// The process-wide client, made on the first download.  lastError and
// headers are kept for inspection only.
struct HttpClient {
  SOCKET socket = -1;
  u32 startTime = 0;  // the socket clock at the start of the current send or receive
  u32 timeoutMs = 0;
  std::vector<HttpHeader> headers;
  std::string lastError;
  bool started = false;  // WSAStartup not yet matched by WSACleanup
};

// The header reader, one byte at a time: CR ends a non-empty line, LF never
// enters one, and four line-end bytes in a row end the header.  More bytes
// than kHttpHeaderMaxBytes or lines than kHttpHeaderMaxLines fail it.
struct HttpHeaderReader {
  std::string line;
  std::vector<std::string> lines;
  u32 lineEnds = 0;
  std::size_t bytes = 0;
};
enum class HttpHeaderStep { kMore, kDone, kFailed };
HttpHeaderStep AdvHttpHeaderFeed(HttpHeaderReader& reader, u8 byte);

// Header lines into pairs: the first must begin with "HTTP" and becomes
// ("HTTP", line); a later one splits at its first ": ", or becomes
// (line, line without its first byte).  No line is true with no pairs.
bool AdvHttpParseHeaderLines(const std::vector<std::string>& lines, std::vector<HttpHeader>& out);
// True with the length when the status is 200 and a "Content-Length" pair
// follows whose value is decimal digits (blanks around them allowed) that
// fit an i32; anything else is false, so no negative size gets through.
bool AdvHttpContentLength(const std::vector<HttpHeader>& headers, i32& length) noexcept;

// The client, made when there is none.
HttpClient& AdvHttpClient();
// The client when one exists (tests and inspection).
HttpClient* AdvHttpClientFind() noexcept;

// Each gives 0 or kHttpFailed; every failure sets lastError, closes the
// socket and calls WSACleanup.
u32 AdvHttpConnect(HttpClient& client, const char* host);
u32 AdvHttpSend(HttpClient& client, const char* bytes, u32 count);
// Receives until count bytes are in or the peer closes; `got` the bytes in.
u32 AdvHttpRecv(HttpClient& client, char* buffer, u32 count, u32& got);
// Reads the header within one deadline from its first byte and fills
// client.headers.
u32 AdvHttpReadResponseHeader(HttpClient& client);
// Ends the connection of a download (any outcome): closesocket and
// WSACleanup, each once.
void AdvHttpClose(HttpClient& client) noexcept;

// Destroys the client when one exists (the end of the game).
void AdvHttpRelease() noexcept;
