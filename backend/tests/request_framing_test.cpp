#include "http/front/request_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tallyfern::backend::front {
namespace {

using State = RequestFramer::State;

FramingLimits small_limits() {
  FramingLimits limits;
  limits.max_line_bytes = 64;
  limits.max_head_bytes = 256;
  limits.max_fields = 4;
  limits.max_body_bytes = 32;
  return limits;
}

struct Framed {
  State state;
  std::size_t used;
  std::string request;
  int refusal;
};

// Feeds `bytes` in pieces of `step` bytes, as a slow client would send them.
Framed frame(std::string_view bytes, std::size_t step = 1 << 20, FramingLimits limits = small_limits()) {
  RequestFramer framer(limits);
  std::size_t used = 0;
  while (used < bytes.size() && framer.state() == State::reading) {
    used += framer.feed(bytes.substr(used, step));
  }
  Framed framed{framer.state(), used, {}, framer.refusal()};
  if (framer.state() == State::complete) framed.request = framer.take_request();
  return framed;
}

TEST(RequestFramer, FramesARequestWithoutBodyAndLeavesTheNextOne) {
  const std::string first = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
    const auto framed = frame(first + "GET /next HTTP/1.1\r\n", step);
    EXPECT_EQ(framed.state, State::complete) << step;
    EXPECT_EQ(framed.used, first.size()) << step;
    EXPECT_EQ(framed.request, first) << step;
  }
}

TEST(RequestFramer, ABodyWithoutLengthOrChunkingIsNone) {
  const std::string head = "POST /api/auth/forgot_password HTTP/1.1\r\nHost: x\r\n\r\n";
  const auto framed = frame(head + "{\"email\": \"a@b.io\"}");
  EXPECT_EQ(framed.state, State::complete);
  EXPECT_EQ(framed.used, head.size());
  EXPECT_EQ(framed.request, head);
}

TEST(RequestFramer, ReadsABodyByContentLength) {
  const std::string request = "POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello";
  const auto framed = frame(request + "GET", 3);
  EXPECT_EQ(framed.state, State::complete);
  EXPECT_EQ(framed.used, request.size());
  EXPECT_EQ(framed.request, request);
}

TEST(RequestFramer, DecodesChunkedBodiesAndGivesThemALength) {
  const std::string request =
      "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5;name=value\r\nhello\r\n1\r\n!\r\n0\r\nTrailer: yes\r\n\r\n";
  for (const std::size_t step : {std::size_t{1}, std::size_t{1000}}) {
    const auto framed = frame(request + "GET", step);
    EXPECT_EQ(framed.state, State::complete) << step;
    EXPECT_EQ(framed.used, request.size()) << step;
    EXPECT_EQ(framed.request, "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nhello!") << step;
  }
}

TEST(RequestFramer, HoldsTheDecodedBodyToItsLimitHoweverFramed) {
  // By length: refused from the head alone.
  auto framed = frame("POST /x HTTP/1.1\r\nContent-Length: 33\r\n\r\n");
  EXPECT_EQ(framed.state, State::refused);
  EXPECT_EQ(framed.refusal, 413);
  framed = frame("POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999999\r\n\r\n");
  EXPECT_EQ(framed.refusal, 413);
  // Chunked: refused at the size line that would pass the limit, before its data.
  const std::string head = "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  framed = frame(head + "10\r\n0123456789abcdef\r\n11\r\n");
  EXPECT_EQ(framed.state, State::refused);
  EXPECT_EQ(framed.refusal, 413);
  framed = frame(head + "ffffffffffffffffffffffff\r\n");
  EXPECT_EQ(framed.refusal, 413);
  // Exactly the limit is fine.
  framed = frame(head + "20\r\n" + std::string(32, 'a') + "\r\n0\r\n\r\n");
  EXPECT_EQ(framed.state, State::complete);
}

TEST(RequestFramer, RefusesAmbiguousOrBrokenFraming) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nContent-Length: 3, 4\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nContent-Length: -3\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nContent-Length: 0x3\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST /x HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n", 400},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX", 400},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\nhello\r\n", 400},
      {"POST /x HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n", 415},
      {"GET /x HTTP/1.1\nHost: x\r\n\r\n", 400},
      {"GET /x HTTP/1.1\r\nHost: x\n\r\n", 400},
      {"GET /x HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"GET /x HTTP/1.1\r\n folded\r\n\r\n", 400},
      {"GET /x HTTP/1.1\r\nHost: a\x01z\r\n\r\n", 400},
      {"GET /x y HTTP/1.1\r\n\r\n", 400},
      {"GET /x HTTP/2.0\r\n\r\n", 400},
      {"GET /x\r\n\r\n", 400},
  };
  for (const auto& [request, status] : cases) {
    const auto framed = frame(request);
    EXPECT_EQ(framed.state, State::refused) << request;
    EXPECT_EQ(framed.refusal, status) << request;
  }
}

TEST(RequestFramer, HoldsTheHeadToItsLimits) {
  auto framed = frame("GET /" + std::string(100, 'a'), 10);
  EXPECT_EQ(framed.refusal, 414);
  framed = frame("GET / HTTP/1.1\r\nX: " + std::string(100, 'a'), 10);
  EXPECT_EQ(framed.refusal, 431);
  std::string many = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 5; ++i) many += "X" + std::to_string(i) + ": y\r\n";
  framed = frame(many + "\r\n");
  EXPECT_EQ(framed.refusal, 431);
  std::string long_head = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 4; ++i) long_head += "X" + std::to_string(i) + ": " + std::string(55, 'y') + "\r\n";
  framed = frame(long_head + "\r\n");
  EXPECT_EQ(framed.refusal, 431);
  const std::string trailers = "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
  std::string many_trailers = trailers;
  for (int i = 0; i < 10; ++i) many_trailers += "T: " + std::string(50, 't') + "\r\n";
  framed = frame(many_trailers);
  EXPECT_EQ(framed.refusal, 431);
}

TEST(RequestFramer, AnswersExpectContinueItselfAndTakesItOut) {
  RequestFramer framer(small_limits());
  framer.feed("POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(framer.state(), State::reading);
  EXPECT_TRUE(framer.take_continue());
  EXPECT_FALSE(framer.take_continue());
  framer.feed("ok");
  ASSERT_EQ(framer.state(), State::complete);
  EXPECT_EQ(framer.take_request(), "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nok");

  // A body sent along with the head needs no interim answer.
  RequestFramer eager(small_limits());
  eager.feed("POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\no");
  EXPECT_FALSE(eager.take_continue());
}

TEST(RequestFramer, SkipsEmptyLinesBeforeARequestAndCountsThemAsStarted) {
  RequestFramer framer(small_limits());
  EXPECT_FALSE(framer.started());
  EXPECT_EQ(framer.feed("\r\n"), 2u);
  EXPECT_TRUE(framer.started());
  framer.feed("GET / HTTP/1.1\r\n\r\n");
  ASSERT_EQ(framer.state(), State::complete);
  EXPECT_EQ(framer.take_request(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(framer.started());
}

}  // namespace
}  // namespace tallyfern::backend::front
