// The download deadline at its real length: a server that accepts and then
// says nothing holds download_text for the 10 s of the header wait, not for
// ever, and not much longer.
#include <chrono>
#include <gtest/gtest.h>

#include "general/http_client.h"
#include "general/http_fake_server.h"
#include "general/string_command_fixture.h"
#include "platform/win32/sockets.h"

namespace {

class HttpRealDeadline : public advtest::DirectCommandTest {
 protected:
  void TearDown() override {
    win32::SocketTestSeamSet(nullptr);
    DirectCommandTest::TearDown();
  }
};

TEST_F(HttpRealDeadline, ASilentServerIsGivenUpAfterTenSeconds) {
  advtest::HttpFakeServer server({{}, true});
  const win32::SocketTestSeam seam = server.Seam({"h.test"}, win32::kSocketTimeoutMs);
  win32::SocketTestSeamSet(&seam);
  Set(12, "http://h.test/");
  Set(3, "old");
  const auto start = std::chrono::steady_clock::now();
  Call("download_text", {advtest::SReg(12), advtest::SReg(3)});
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(Str(3), "old");
  EXPECT_EQ(Log(0), std::vector<std::string>{"download_text response header error"});
  EXPECT_GE(spent, std::chrono::milliseconds(win32::kSocketTimeoutMs));
  EXPECT_LT(spent, std::chrono::milliseconds(win32::kSocketTimeoutMs + 3000));
}

}  // namespace
