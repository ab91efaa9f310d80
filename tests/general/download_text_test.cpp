// download_text against a loopback server the test runs: the response table,
// the exact request bytes, hostile servers held to a shortened deadline, URL
// refusals before any connect, and the retry without the host's first label.
// The header reader, the pair split and the length check are also driven
// directly where the bound is the point.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "general/http_client.h"
#include "http_fake_server.h"
#include "platform/win32/sockets.h"
#include "string_command_fixture.h"

namespace {

using advtest::HttpAnswer;
using advtest::HttpFakeServer;
using advtest::SReg;

constexpr DWORD kShortDeadlineMs = 600;
const std::string kOld = "old text";

class HttpDownloadTest : public advtest::DirectCommandTest {
 protected:
  void SetUp() override {
    DirectCommandTest::SetUp();
    wsaBefore = win32::WsaStartedCount();
  }
  void TearDown() override {
    win32::SocketTestSeamSet(nullptr);
    EXPECT_EQ(win32::WsaStartedCount(), wsaBefore) << "every WSAStartup has its WSACleanup";
    // There may be no client here, since a test can release it itself; one that remains must hold
    // no open socket.
    if (const HttpClient* client = AdvHttpClientFind()) {
      EXPECT_EQ(client->socket, -1) << "the socket is closed";
    }
    DirectCommandTest::TearDown();
  }
  // Runs download_text with the URL in register 12 into register 3 (which
  // holds kOld before); returns the result.
  i32 Download(const std::string& url, i32 dest = SReg(3)) {
    Set(12, url);
    Set(3, kOld);
    // The command returns 1 whether the download works or not; a failure shows in Result().
    EXPECT_EQ(Call("download_text", {SReg(12), dest}), 1u);
    return Result();
  }
  // names lists the hosts that resolve; a name left out stands for an unknown host, which the
  // retry tests rely on. ms is the deadline.
  void Serve(HttpFakeServer& server, std::vector<std::string> names = {"h.test"}, DWORD ms = kShortDeadlineMs) {
    const win32::SocketTestSeam seam = server.Seam(std::move(names), ms);
    win32::SocketTestSeamSet(&seam);
  }

  int wsaBefore = 0;
};

HttpAnswer Canned(const std::string& bytes) { return {{{bytes}}, false}; }

struct ResponseCase {
  const char* name;
  std::string response;
  i32 result;
  std::string text;   // the register afterwards
  std::string error;  // the channel-0 line, empty for none
};

class HttpResponseTable : public HttpDownloadTest, public ::testing::WithParamInterface<ResponseCase> {};

const std::string kLong2045(2045, 'x');

// The length must be plain digits after a colon and a blank, with more blanks allowed around them;
// the other forms, and a number too large for 32 bits, take the parse error. 2045 is the largest
// body taken: 2046 is refused, and 99999 is refused from the header alone, as that server sends no
// body. The NUL row needs its count: 17 + 19 + 2 header bytes and 3 of body make 41, and the
// register then reads as "a".
INSTANTIATE_TEST_SUITE_P(
    Responses, HttpResponseTable,
    ::testing::Values(
        ResponseCase{"ok", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, "hello", ""},
        ResponseCase{"other_headers_around", "HTTP/1.0 200 OK\r\nServer: s\r\nContent-Length: 2\r\nX: y\r\n\r\nab", 0,
                     "ab", ""},
        ResponseCase{"empty_body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, "", ""},
        ResponseCase{"longest_body", "HTTP/1.1 200 OK\r\nContent-Length: 2045\r\n\r\n" + kLong2045, 0, kLong2045, ""},
        ResponseCase{"body_past_the_length_ignored", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 0, "abc",
                     ""},
        ResponseCase{"blanks_around_the_digits", "HTTP/1.1 200 OK\r\nContent-Length:   4 \r\n\r\nwxyz", 0, "wxyz", ""},
        ResponseCase{"not_found", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nerror", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"status_2000", "HTTP/1.1 2000 OK\r\nContent-Length: 5\r\n\r\nhello", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"no_length", "HTTP/1.1 200 OK\r\nServer: s\r\n\r\nhello", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"length_in_lower_case", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"length_without_blank", "HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhello", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"negative_length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nhello", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"signed_length", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"length_with_letters", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"overflowing_length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nhello", -1, kOld,
                     "download_text parse response header error"},
        ResponseCase{"length_2046", "HTTP/1.1 200 OK\r\nContent-Length: 2046\r\n\r\n" + kLong2045 + "x", -1, kOld,
                     "download_text datasize over error 2047-1 < 2046"},
        ResponseCase{"length_far_over", "HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\n", -1, kOld,
                     "download_text datasize over error 2047-1 < 99999"},
        ResponseCase{"not_http", "FTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", -1, kOld,
                     "download_text response header error"},
        ResponseCase{"empty_header", "\r\n\r\nhello", -1, kOld, "download_text response header empty"},
        ResponseCase{"body_with_nul", std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\0b", 41), 0, "a", ""}),
    [](const ::testing::TestParamInfo<ResponseCase>& p) { return advtest::CaseName(p.param.name); });

TEST_P(HttpResponseTable, ResultRegisterAndLog) {
  const ResponseCase& c = GetParam();
  HttpFakeServer server(Canned(c.response));
  Serve(server);
  EXPECT_EQ(Download("http://h.test/t.txt"), c.result);
  EXPECT_EQ(Str(3), c.text);
  // Success writes one line to channel 10 and leaves channel 0 empty; a failure does the reverse
  // and keeps the old text.
  if (c.error.empty()) {
    EXPECT_EQ(Log(0), std::vector<std::string>{});
    EXPECT_EQ(Log(10), std::vector<std::string>{"download_text " + c.text + ", [0]"});
  } else {
    EXPECT_EQ(Log(0), std::vector<std::string>{c.error});
    EXPECT_EQ(Log(10), std::vector<std::string>{});
  }
}

TEST_F(HttpDownloadTest, TheBodyIsTerminatedRightAfterItsBytes) {
  HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  Serve(server);
  // Set here instead of through Download, since the old text must be known and longer than the
  // body for a leftover byte to be seen.
  Set(3, "0123456789");
  Set(12, "http://h.test/");
  Call("download_text", {SReg(12), SReg(3)});
  EXPECT_EQ(Result(), 0);
  // The fourth byte is still the '3' of the old text, so just the body and one terminator were
  // written. The literal is in two pieces because \0 followed by 3 would be read as one octal
  // escape.
  EXPECT_EQ(Raw(3, 4), std::string("ok\0"
                                   "3",
                                   4));
}

TEST_F(HttpDownloadTest, TheRequestBytesAreExact) {
  // A URL without a path asks for "/", the ftp scheme is accepted like http, and a fragment goes
  // out with the path.
  const struct {
    std::string url, request;
  } cases[] = {
      {"http://h.test/a/b?c", "GET /a/b?c HTTP/1.1\r\nHOST: h.test\r\nConnection: close\r\n\r\n"},
      {"http://h.test", "GET / HTTP/1.1\r\nHOST: h.test\r\nConnection: close\r\n\r\n"},
      {"ftp://h.test/x#frag", "GET /x#frag HTTP/1.1\r\nHOST: h.test\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!"));
    Serve(server);
    EXPECT_EQ(Download(c.url), 0) << c.url;
    EXPECT_EQ(server.requests(), std::vector<std::string>{c.request}) << c.url;
  }
}

TEST_F(HttpDownloadTest, EachDownloadMakesItsOwnConnection) {
  HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!"));
  Serve(server);
  EXPECT_EQ(Download("http://h.test/1"), 0);
  EXPECT_EQ(Download("http://h.test/2"), 0);
  EXPECT_EQ(server.accepted(), 2);
  ASSERT_NE(AdvHttpClientFind(), nullptr);
  // Two pairs, not four: the status line and the length of the second answer, so the list starts
  // afresh with each download.
  EXPECT_EQ(AdvHttpClientFind()->headers.size(), 2u);
  AdvHttpRelease();
  EXPECT_EQ(AdvHttpClientFind(), nullptr);
}

struct HostileCase {
  const char* name;
  HttpAnswer answer;
  std::string error;
};

class HttpHostileServer : public HttpDownloadTest, public ::testing::WithParamInterface<HostileCase> {};

// Announces 10 bytes, so the rows that send "1234" leave the body short.
const std::string kGoodHeader = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

// What matters is where the answer stops. Before the end of the header, through silence, closing,
// endless bytes or garbage, the header error is logged; once the header is complete, a short or
// slow body gives the receive error. The flag after the chunks tells whether the server holds the
// connection open. The garbage row gives its count of 7 because its first byte is a NUL.
INSTANTIATE_TEST_SUITE_P(
    Servers, HttpHostileServer,
    ::testing::Values(
        HostileCase{"silent", {{}, true}, "download_text response header error"},
        HostileCase{"closes_at_once", {{}, false}, "download_text response header error"},
        HostileCase{"header_drips", {{{kGoodHeader, 0, 150}}, true}, "download_text response header error"},
        HostileCase{"header_never_ends", {{{std::string(1 << 20, 'a')}}, true}, "download_text response header error"},
        HostileCase{"many_short_lines",
                    {{{[] {
                       std::string s = "HTTP/1.1 200 OK\r\n";
                       for (int i = 0; i < 200; ++i) s += "A: b\r\n";
                       return s;
                     }()}},
                     true},
                    "download_text response header error"},
        HostileCase{"closes_in_mid_body", {{{kGoodHeader + "1234"}}, false}, "download_text recive error"},
        HostileCase{"stalls_in_mid_body", {{{kGoodHeader + "1234"}}, true}, "download_text recive error"},
        HostileCase{"body_drips", {{{kGoodHeader}, {"0123456789", 0, 150}}, true}, "download_text recive error"},
        HostileCase{"binary_garbage",
                    {{{std::string("\x00\xff\x80\r\x01\n\x7f", 7) + std::string(300, '\x9c')}}, false},
                    "download_text response header error"}),
    [](const ::testing::TestParamInfo<HostileCase>& p) { return advtest::CaseName(p.param.name); });

TEST_P(HttpHostileServer, FailsWithinTheDeadlineAndKeepsTheRegister) {
  HttpFakeServer server(GetParam().answer);
  Serve(server);
  // The steady clock is not moved by changes of the system time. The limit works out to 2 * 600 +
  // 400 = 1600 ms.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Download("http://h.test/"), -1);
  const auto spent = std::chrono::steady_clock::now() - start;
  // One deadline for the header and one for the body, never one per byte.
  EXPECT_LT(spent, std::chrono::milliseconds(2 * kShortDeadlineMs + 400));
  EXPECT_EQ(Str(3), kOld);
  EXPECT_EQ(Log(0), std::vector<std::string>{GetParam().error});
}

TEST(HttpHeaderReader, AHeaderWithoutAnEndStopsAtTheCap) {
  HttpHeaderReader reader;
  std::size_t fed = 0;
  HttpHeaderStep step = HttpHeaderStep::kMore;
  // The second condition ends the test even if the reader does not report a failure.
  while (step == HttpHeaderStep::kMore && fed < (1u << 20)) {
    step = AdvHttpHeaderFeed(reader, 'a');
    ++fed;
  }
  EXPECT_EQ(step, HttpHeaderStep::kFailed);
  // Exactly the cap is accepted; the first byte beyond it fails.
  EXPECT_EQ(fed, kHttpHeaderMaxBytes + 1);
  EXPECT_LE(reader.line.size(), kHttpHeaderMaxBytes);
}

TEST(HttpHeaderReader, LineEndsAndTheEnd) {
  // CR ends a line; LF just counts toward the run of four line-end bytes that ends the header. So
  // "A" with four LF is done with no lines, and three CR and one LF after "A" give one line, as
  // empty lines are not stored. In the last row CR LF CR counts three, x starts the count again,
  // and LF CR LF reaches three once more: not finished.
  const struct {
    std::string bytes;
    HttpHeaderStep last;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB\r\n\r\n", HttpHeaderStep::kDone, {"A", "B"}},
      {"A\n\n\n\n", HttpHeaderStep::kDone, {}},                         // LF never ends a line
      {"A\r\r\r\n", HttpHeaderStep::kDone, {"A"}},                      // any four line-end bytes
      {"A\r\nB\r\n\rx\n\r\n", HttpHeaderStep::kMore, {"A", "B", "x"}},  // a byte between resets the run
  };
  for (const auto& c : cases) {
    HttpHeaderReader reader;
    HttpHeaderStep step = HttpHeaderStep::kMore;
    for (const char ch : c.bytes) step = AdvHttpHeaderFeed(reader, static_cast<u8>(ch));
    EXPECT_EQ(step, c.last) << c.bytes;
    EXPECT_EQ(reader.lines, c.lines) << c.bytes;
  }
}

TEST(HttpHeaderReader, PairsSplitAtTheFirstColonBlank) {
  std::vector<HttpHeader> pairs;
  // The status line is stored whole under the name HTTP. "A: b: c" splits at the first colon and
  // blank, so the value keeps the second one. "K:v" has no blank after the colon and stays one
  // name, in line with the response row whose length has no blank and is not found.
  ASSERT_TRUE(AdvHttpParseHeaderLines({"HTTP/1.1 200 OK", "A: b: c", "NoSeparator", "K:v"}, pairs));
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].name, "HTTP");
  EXPECT_EQ(pairs[0].value, "HTTP/1.1 200 OK");
  EXPECT_EQ(pairs[1].name, "A");
  EXPECT_EQ(pairs[1].value, "b: c");
  EXPECT_EQ(pairs[2].name, "NoSeparator");
  EXPECT_EQ(pairs[2].value, "oSeparator");
  EXPECT_EQ(pairs[3].name, "K:v");
  EXPECT_FALSE(AdvHttpParseHeaderLines({"HTT/1.1 200 OK"}, pairs));
  // No lines at all is a success here, with an empty result; the download reports an empty header
  // through a message of its own.
  EXPECT_TRUE(AdvHttpParseHeaderLines({}, pairs));
  EXPECT_TRUE(pairs.empty());
}

struct RefusedUrl {
  const char* name;
  std::string url;
  std::string error;  // empty: the send-error line with the request
};

class HttpRefusedUrl : public HttpDownloadTest, public ::testing::WithParamInterface<RefusedUrl> {};

// A CR LF in the path would otherwise start a header line of its own in the request, and a blank
// would end the path early. The last row has none of these bytes and fails on size: 50 bytes of
// request text and a path of 981 make 1031, over 1024.
INSTANTIATE_TEST_SUITE_P(
    Urls, HttpRefusedUrl,
    ::testing::Values(RefusedUrl{"no_scheme_mark", "h.test/a", "download_text :// error : h.test/a"},
                      RefusedUrl{"cr_lf_in_path", "http://h.test/a\r\nX: y",
                                 "download_text :// error : http://h.test/a\r\nX: y"},
                      RefusedUrl{"blank_in_path", "http://h.test/a b", "download_text :// error : http://h.test/a b"},
                      RefusedUrl{"blank_in_host", "http://h .test/a", "download_text :// error : http://h .test/a"},
                      RefusedUrl{"tab_in_host", "http://h\t.test/", "download_text :// error : http://h\t.test/"},
                      RefusedUrl{"delete_byte", "http://h.test/\x7f", "download_text :// error : http://h.test/\x7f"},
                      RefusedUrl{"request_over_1024", "http://h.test/" + std::string(980, 'p'), ""}),
    [](const ::testing::TestParamInfo<RefusedUrl>& p) { return advtest::CaseName(p.param.name); });

TEST_P(HttpRefusedUrl, NothingIsConnected) {
  HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!"));
  Serve(server);
  const RefusedUrl& c = GetParam();
  EXPECT_EQ(Download(c.url), -1);
  EXPECT_EQ(Str(3), kOld);
  const std::string error = c.error.empty() ? "download_text send error : GET /" + std::string(980, 'p') +
                                                  " HTTP/1.1\r\nHOST: h.test\r\nConnection: close\r\n\r\n"
                                            : c.error;
  EXPECT_EQ(Log(0), std::vector<std::string>{error});
  EXPECT_EQ(server.accepted(), 0);
}

TEST_F(HttpDownloadTest, TheLongestRequestIsSent) {
  // 1,024 bytes exactly: the path fills what the fixed text leaves.
  const std::string fixed = "GET  HTTP/1.1\r\nHOST: h.test\r\nConnection: close\r\n\r\n";
  // The request text takes 50 bytes and the slash one, so 1024 - 50 - 1 = 973 letters remain.
  const std::string path = "/" + std::string(kHttpRequestMax - fixed.size() - 1, 'p');
  HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!"));
  Serve(server);
  EXPECT_EQ(Download("http://h.test" + path), 0);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].size(), kHttpRequestMax);
}

TEST_F(HttpDownloadTest, ADestinationThatIsNoStringRegisterIsRefused) {
  HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!"));
  Serve(server);
  for (const i32 dest : {5, advtest::kScratch, SReg(16)}) {
    qel::LogClear();
    EXPECT_EQ(Download("http://h.test/", dest), -1) << dest;
    EXPECT_EQ(Log(0), std::vector<std::string>{"download_text dest not str type error"}) << dest;
  }
  EXPECT_EQ(server.accepted(), 0);
}

TEST_F(HttpDownloadTest, AnUnknownHostIsTriedOnceMoreWithoutItsFirstLabel) {
  HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"));
  // Only the short name resolves: bad.example fails, the part up to the first dot is dropped, and
  // example connects.
  Serve(server, {"example"});
  EXPECT_EQ(Download("http://bad.example/p"), 0);
  EXPECT_EQ(Str(3), "hi");
  EXPECT_EQ(Log(0), std::vector<std::string>{"download_text bad.example, open error, next..."});
  // The connection goes to example, yet the HOST line keeps the name from the URL.
  EXPECT_EQ(server.requests(),
            std::vector<std::string>{"GET /p HTTP/1.1\r\nHOST: bad.example\r\nConnection: close\r\n\r\n"});
}

TEST_F(HttpDownloadTest, AHostThatFailsTwiceOrHasNoDotGivesTheOpenError) {
  HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"));
  Serve(server, {"h.test"});
  // Just one label is dropped, so a.b.c is tried as b.c and not as c. A host without a dot, the
  // empty one included, is tried twice under the same name.
  const struct {
    std::string url;
    std::vector<std::string> log;
  } cases[] = {
      {"http://a.b.c/", {"download_text a.b.c, open error, next...", "download_text b.c, open error"}},
      {"http://nodot/", {"download_text nodot, open error, next...", "download_text nodot, open error"}},
      {"http:///x", {"download_text , open error, next...", "download_text , open error"}},
  };
  for (const auto& c : cases) {
    qel::LogClear();
    EXPECT_EQ(Download(c.url), -1) << c.url;
    EXPECT_EQ(Log(0), c.log) << c.url;
    EXPECT_EQ(Str(3), kOld);
  }
  EXPECT_EQ(server.accepted(), 0);
}

TEST_F(HttpDownloadTest, AHostWithAUserOrPortPartNeverResolves) {
  // Only plain names reach the resolver: "user@" or ":81" must not slip in.
  HttpFakeServer server(Canned("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"));
  // The seam lists the odd names too, so a null for them comes from a check of the name and not
  // from a missing entry.
  win32::SocketTestSeam seam = server.Seam({"h.test", "user@h.test", "h.test:81"}, kShortDeadlineMs);
  win32::SocketTestSeamSet(&seam);
  for (const char* name : {"user@h.test", "h.test:81"}) EXPECT_EQ(win32::gethostbyname(name), nullptr) << name;
  EXPECT_NE(win32::gethostbyname("h.test"), nullptr);
}

TEST_F(HttpDownloadTest, ARefusedConnectionTakesTheConnectErrorPath) {
  // Declared outside the block so that it keeps the port after the server is gone.
  win32::SocketTestSeam seam;
  {
    HttpFakeServer closed(Canned(""));
    // Both names resolve, so it is the connect that fails, for the full name and for its shortened
    // form.
    seam = closed.Seam({"h.test", "test"}, kShortDeadlineMs);
  }  // nobody listens on that port any more
  win32::SocketTestSeamSet(&seam);
  EXPECT_EQ(Download("http://h.test/"), -1);
  EXPECT_EQ(Log(0),
            (std::vector<std::string>{"download_text h.test, open error, next...", "download_text test, open error"}));
  ASSERT_NE(AdvHttpClientFind(), nullptr);
  // The log lines have the same form as for an unknown host; lastError shows that the connect
  // failed.
  EXPECT_EQ(AdvHttpClientFind()->lastError, "HTTP: connect error");
}

}  // namespace

namespace {

TEST_F(HttpDownloadTest, AConnectWithoutAnAnswerGivesUpWithinTheDeadline) {
  // A listener whose accept queue is full: the kernel drops further SYNs,
  // so a connect to it gets no answer at all.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 from the zeroed address lets the kernel choose a free port, which getsockname reads
  // back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t size = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
  std::vector<int> fillers;
  // With a backlog of 0 a few connects fill the queue. They are non-blocking because those left
  // without an answer would otherwise hold up the test, and they stay open so that the queue stays
  // full.
  for (int i = 0; i < 4; ++i) {
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  win32::SocketTestSeam seam;
  // Both names are known, so the retry has to wait on a connect too.
  seam.hosts = {{"h.test", INADDR_LOOPBACK}, {"test", INADDR_LOOPBACK}};
  seam.port80 = ntohs(a.sin_port);
  seam.timeoutMs = kShortDeadlineMs;
  win32::SocketTestSeamSet(&seam);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Download("http://h.test/"), -1);
  const auto spent = std::chrono::steady_clock::now() - start;
  // Closed before the checks, since a failed ASSERT would leave the test at once.
  for (const int f : fillers) ::close(f);
  ::close(listener);
  // At least 1100 ms shows that neither connect was refused at once; less than 1600 ms shows one
  // deadline for each.
  EXPECT_GE(spent, std::chrono::milliseconds(2 * kShortDeadlineMs - 100)) << "both connects waited";
  EXPECT_LT(spent, std::chrono::milliseconds(2 * kShortDeadlineMs + 400));
  EXPECT_EQ(Log(0),
            (std::vector<std::string>{"download_text h.test, open error, next...", "download_text test, open error"}));
  ASSERT_NE(AdvHttpClientFind(), nullptr);
  EXPECT_EQ(AdvHttpClientFind()->lastError, "HTTP: connect error");
}

}  // namespace
