// Fuzzes the HTTP response header reader, the pair split and the length
// check on whatever a peer might send: the reader must stop at its caps and
// never hand on a length outside 0..INT32_MAX.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "general/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HttpHeaderReader reader;
  HttpHeaderStep step = HttpHeaderStep::kMore;
  std::size_t fed = 0;
  while (step == HttpHeaderStep::kMore && fed < size) step = AdvHttpHeaderFeed(reader, data[fed++]);
  adv_fuzz::Check(fed <= kHttpHeaderMaxBytes + 1);
  adv_fuzz::Check(reader.lines.size() <= kHttpHeaderMaxLines);
  if (step != HttpHeaderStep::kDone) return 0;
  std::vector<HttpHeader> pairs;
  if (!AdvHttpParseHeaderLines(reader.lines, pairs)) return 0;
  adv_fuzz::Check(pairs.size() == reader.lines.size());
  i32 length = -1;
  if (AdvHttpContentLength(pairs, length)) adv_fuzz::Check(length >= 0);
  return 0;
}
