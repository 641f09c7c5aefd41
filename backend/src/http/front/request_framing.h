#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfern::backend::front {

struct FramingLimits {
  // One line with its CRLF: the request line, a header field, a chunk size
  // or a trailer. The HTTP library refuses longer ones itself (8192).
  std::size_t max_line_bytes = 8192;
  // The request line and the header fields together; trailers count apart
  // against the same limit.
  std::size_t max_head_bytes = 32 * 1024;
  std::size_t max_fields = 100;
  // The body after any chunked framing is taken off.
  std::size_t max_body_bytes = 1 << 20;
};

// Frames one HTTP/1.1 request from bytes fed as they arrive, without trusting
// anything the client says about sizes: the head is held to its limits line
// by line, and the body is read by Content-Length or by decoding the chunked
// framing, with the limit on the decoded body however it is framed. A request
// with neither framing has no body (RFC 9112 6.3), so bytes sent without a
// length start the next request instead of growing this one.
//
// A body in a content coding (gzip, br) is refused: inflated, it would pass
// any limit set on what was sent.
//
// A complete request comes out in a form the HTTP library reads exactly: a
// chunked body decoded and given a Content-Length, and an Expect:
// 100-continue that was already answered taken out.
class RequestFramer {
 public:
  enum class State { reading, complete, refused };

  explicit RequestFramer(const FramingLimits& limits) : limits_(limits) {}

  // Reads from `bytes` until the request is complete or refused; answers how
  // many bytes it used. Bytes after a complete request start the next one.
  std::size_t feed(std::string_view bytes);

  State state() const { return state_; }
  // Some byte of a request has arrived.
  bool started() const { return started_; }
  // When refused: the status to answer (400, 413, 414, 415, 431 or 501). The
  // connection cannot be read further and must close after the answer.
  int refusal() const { return refusal_; }
  // True once, when the head is complete, asks Expect: 100-continue and the
  // body has not begun: the client waits for an interim 100 answer.
  bool take_continue();
  // The header fields read so far.
  const httplib::Headers& fields() const { return fields_; }
  // Memory held for the request in progress.
  std::size_t buffered_bytes() const { return head_.capacity() + body_.capacity() + line_.capacity(); }

  // When complete: the request's bytes (head and body) for the HTTP library.
  // The framer starts over for the next request.
  std::string take_request();
  void reset();

 private:
  enum class Phase { head, length_body, chunk_size, chunk_data, chunk_data_end, trailer, done };

  std::size_t feed_head(std::string_view bytes);
  std::size_t feed_line(std::string_view bytes, bool& ended);
  std::size_t feed_body(std::string_view bytes);
  std::size_t feed_chunk_data_end(std::string_view bytes);
  void head_line_ended();
  void chunk_size_line_ended();
  void trailer_line_ended();
  bool parse_request_line(std::string_view line);
  bool parse_field(std::string_view line);
  void decide_body();
  void body_ended() {
    phase_ = Phase::done;
    state_ = State::complete;
  }
  void refuse(int status) {
    state_ = State::refused;
    refusal_ = status;
  }

  FramingLimits limits_;
  State state_ = State::reading;
  Phase phase_ = Phase::head;
  int refusal_ = 0;
  bool started_ = false;

  std::string head_;  // the head as received, through its empty line
  std::size_t line_start_ = 0;
  std::size_t request_line_end_ = 0;
  struct FieldLine {
    std::size_t begin = 0;
    std::size_t end = 0;  // past the CRLF
    bool dropped = false;
  };
  std::vector<FieldLine> field_lines_;
  httplib::Headers fields_;
  bool http10_ = false;

  bool chunked_ = false;
  bool rewrite_ = false;
  bool continue_pending_ = false;
  std::uint64_t body_left_ = 0;  // of the Content-Length, or of the current chunk
  std::string body_;
  std::string line_;  // a chunk-size or trailer line in progress
  std::size_t trailer_bytes_ = 0;
  int crlf_seen_ = 0;
};

}  // namespace tallyfern::backend::front
