// download_text: fetches a short text from a plain http URL into a string
// register.  Result 0 when the body is in the register, -1 on any error with
// one channel-0 line; the register changes only on success.  The URL is
// refused before anything is sent when its host or path holds a control byte
// or blank (it would inject request headers) or the request would pass
// 1,024 bytes.
#include <cstring>
#include <string>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_memory.h"
#include "general/general_commands.h"
#include "general/http_client.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"

namespace {

constexpr u32 kUrlBufferSize = 4096;
constexpr u32 kBodyPiece = 4096;

bool SafeUrlBytes(const std::string& s) noexcept {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

i32 Download(const char* url, char* dest) {
  const char* scheme = std::strstr(url, "://");
  if (scheme == nullptr) {
    QelDebugPrintf(0, 0, "download_text :// error : %s", url);
    return -1;
  }
  const char* hostStart = scheme + 3;
  const char* slash = std::strchr(hostStart, '/');
  const std::string host = slash ? std::string(hostStart, slash) : std::string(hostStart);
  const std::string path = slash ? std::string(slash) : std::string("/");
  if (!SafeUrlBytes(host) || !SafeUrlBytes(path)) {
    QelDebugPrintf(0, 0, "download_text :// error : %s", url);
    return -1;
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHOST: " + host + "\r\nConnection: close\r\n\r\n";
  if (request.size() > kHttpRequestMax) {
    QelDebugPrintf(0, 0, "download_text send error : %s", request.c_str());
    return -1;
  }

  HttpClient& client = AdvHttpClient();
  std::string connectHost = host;
  if (AdvHttpConnect(client, connectHost.c_str()) != 0) {
    QelDebugPrintf(0, 0, "download_text %s, open error, next...", host.c_str());
    const std::size_t dot = host.find('.');
    bool connected = false;
    if (dot != std::string::npos) {
      connectHost = host.substr(dot + 1);
      connected = AdvHttpConnect(client, connectHost.c_str()) == 0;
    }
    if (!connected) {
      QelDebugPrintf(0, 0, "download_text %s, open error", connectHost.c_str());
      return -1;
    }
  }
  if (AdvHttpSend(client, request.data(), static_cast<u32>(request.size())) != 0) {
    QelDebugPrintf(0, 0, "download_text send error : %s", request.c_str());
    return -1;
  }
  if (AdvHttpReadResponseHeader(client) != 0) {
    QelDebugPrintf(0, 0, "download_text response header error");
    return -1;
  }
  const std::vector<HttpHeader> headers = client.headers;
  if (headers.empty()) {
    AdvHttpClose(client);
    QelDebugPrintf(0, 0, "download_text response header empty");
    return -1;
  }
  i32 length = 0;
  if (!AdvHttpContentLength(headers, length)) {
    AdvHttpClose(client);
    QelDebugPrintf(0, 0, "download_text parse response header error");
    return -1;
  }
  if (length > kHttpBodyMax) {
    AdvHttpClose(client);
    QelDebugPrintf(0, 0, "download_text datasize over error %d-1 < %d", kHttpBodyMax + 2, static_cast<int>(length));
    return -1;
  }
  auto* body = static_cast<char*>(QelMemoryAlloc(static_cast<u32>(length) + 1));
  if (body == nullptr) {
    AdvHttpClose(client);
    QelDebugPrintf(0, 0, "download_text recive error");
    return -1;
  }
  // The body arrives whole or not at all: a peer that closes early must not
  // leave unset bytes in a script-visible string.
  u32 in = 0;
  while (in < static_cast<u32>(length)) {
    const u32 want = static_cast<u32>(length) - in < kBodyPiece ? static_cast<u32>(length) - in : kBodyPiece;
    u32 got = 0;
    if (AdvHttpRecv(client, body + in, want, got) != 0 || got < want) {
      AdvHttpClose(client);
      QelMemoryFree(body);
      QelDebugPrintf(0, 0, "download_text recive error");
      return -1;
    }
    in += got;
  }
  AdvHttpClose(client);
  std::memcpy(dest, body, static_cast<std::size_t>(length));
  dest[length] = '\0';
  QelMemoryFree(body);
  QelDebugPrintf(10, 0, "download_text %s, [0]", dest);
  return 0;
}

}  // namespace

static u32 download_text(GameContext& ctx) noexcept {
  const u32 urlValue = static_cast<u32>(AdvStackPop(ctx));
  const u32 destValue = static_cast<u32>(AdvStackPop(ctx));
  u8 url[kUrlBufferSize];
  AdvTextArgFetch(ctx, url, urlValue, kUrlBufferSize);
  const AdvStringRegister reg = AdvStringRegisterRef(ctx, destValue);
  if (reg.text == nullptr || reg.size != kStringRegisterSize) {
    QelDebugPrintf(0, 0, "download_text dest not str type error");
    AdvResultSet(ctx, -1);
    return 1;
  }
  i32 result = -1;
  try {
    result = Download(AdvTextArgText(url), reg.text);
  } catch (...) {
    // Out of memory for the header lines: as a failed download.
    if (HttpClient* client = AdvHttpClientFind()) AdvHttpClose(*client);
    QelDebugPrintf(0, 0, "download_text response header error");
  }
  AdvResultSet(ctx, result);
  return 1;
}

void RegisterDownloadCommands() noexcept { ADV_COMMAND(download_text); }
