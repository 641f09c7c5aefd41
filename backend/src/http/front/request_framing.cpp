#include "http/front/request_framing.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>

namespace tallyfern::backend::front {

namespace {

constexpr auto npos = std::string_view::npos;
// Room reserved at first for a body by Content-Length; it grows as bytes come.
constexpr std::size_t kFirstBodyReserve = 64 * 1024;

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != npos;
}

bool is_token(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

// Field values may hold visible characters, spaces, tabs and bytes above 0x7f.
bool is_field_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Calls `each` with every element of the comma-separated lists in the values
// of the fields named `name`, trimmed; empty elements are left out.
template <typename Each>
void for_each_element(const httplib::Headers& fields, const char* name, Each each) {
  const auto [first, last] = fields.equal_range(name);
  for (auto field = first; field != last; ++field) {
    std::string_view rest = field->second;
    while (true) {
      const auto comma = rest.find(',');
      const auto element = trim(rest.substr(0, comma));
      if (!element.empty()) each(element);
      if (comma == npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::size_t RequestFramer::feed(std::string_view bytes) {
  std::size_t used = 0;
  while (state_ == State::reading && used < bytes.size()) {
    const auto rest = bytes.substr(used);
    // The body has begun: an interim 100 answer would come too late.
    if (phase_ != Phase::head) continue_pending_ = false;
    switch (phase_) {
      case Phase::head:
        used += feed_head(rest);
        break;
      case Phase::length_body:
      case Phase::chunk_data:
        used += feed_body(rest);
        break;
      case Phase::chunk_data_end:
        used += feed_chunk_data_end(rest);
        break;
      case Phase::chunk_size:
      case Phase::trailer: {
        bool ended = false;
        used += feed_line(rest, ended);
        if (ended && state_ == State::reading) {
          if (phase_ == Phase::chunk_size) {
            chunk_size_line_ended();
          } else {
            trailer_line_ended();
          }
        }
        break;
      }
      case Phase::done:
        return used;
    }
  }
  return used;
}

bool RequestFramer::take_continue() {
  const bool wanted = continue_pending_ && state_ == State::reading;
  continue_pending_ = false;
  return wanted;
}

std::size_t RequestFramer::feed_head(std::string_view bytes) {
  std::size_t used = 0;
  if (head_.empty()) {
    // Empty lines before a request line are ignored (RFC 9112 2.2).
    while (used < bytes.size() && (bytes[used] == '\r' || bytes[used] == '\n')) ++used;
    started_ = true;
    if (used == bytes.size()) return used;
  }
  const auto rest = bytes.substr(used);
  const auto newline = rest.find('\n');
  const auto take = newline == npos ? rest.size() : newline + 1;
  head_.append(rest.data(), take);
  used += take;
  if (head_.size() - line_start_ > limits_.max_line_bytes) {
    refuse(line_start_ == 0 ? 414 : 431);
  } else if (head_.size() > limits_.max_head_bytes) {
    refuse(431);
  } else if (newline != npos) {
    head_line_ended();
  }
  return used;
}

void RequestFramer::head_line_ended() {
  const auto begin = line_start_;
  const auto end = head_.size();
  line_start_ = end;
  // Lines end with CRLF; a bare LF could end a line for one reader and not
  // for another.
  if (end - begin < 2 || head_[end - 2] != '\r') return refuse(400);
  const std::string_view line(head_.data() + begin, end - begin - 2);
  if (begin == 0) {
    request_line_end_ = end;
    if (!parse_request_line(line)) refuse(400);
    return;
  }
  if (line.empty()) return decide_body();
  if (field_lines_.size() >= limits_.max_fields) return refuse(431);
  if (!parse_field(line)) return refuse(400);
  field_lines_.push_back({begin, end, false});
}

bool RequestFramer::parse_request_line(std::string_view line) {
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  if (first == npos || first == last) return false;
  const auto method = line.substr(0, first);
  const auto target = line.substr(first + 1, last - first - 1);
  const auto version = line.substr(last + 1);
  if (!is_token(method) || target.empty()) return false;
  if (std::any_of(target.begin(), target.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7f;
      })) {
    return false;
  }
  if (version == "HTTP/1.1") {
    http10_ = false;
  } else if (version == "HTTP/1.0") {
    http10_ = true;
  } else {
    return false;
  }
  return true;
}

bool RequestFramer::parse_field(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == npos) return false;
  // No space may come before the colon, nor open the line (an obsolete
  // folded continuation).
  const auto name = line.substr(0, colon);
  const auto value = line.substr(colon + 1);
  if (!is_token(name) || !is_field_value(value)) return false;
  fields_.emplace(std::string(name), std::string(trim(value)));
  return true;
}

void RequestFramer::decide_body() {
  const bool has_length = fields_.count("Content-Length") > 0;
  const bool has_coding = fields_.count("Transfer-Encoding") > 0;
  const auto drop = [this](std::string_view name) {
    for (auto& line : field_lines_) {
      const std::string_view text(head_.data() + line.begin, line.end - line.begin);
      if (same_name(text.substr(0, text.find(':')), name)) line.dropped = true;
    }
    rewrite_ = true;
  };

  if (has_coding) {
    // Both framings at once is how requests are smuggled past a reader that
    // picks the other one; HTTP/1.0 has no transfer codings.
    if (has_length || http10_) return refuse(400);
    std::vector<std::string> codings;
    for_each_element(fields_, "Transfer-Encoding", [&](std::string_view coding) {
      std::string lower(coding);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      codings.push_back(std::move(lower));
    });
    if (codings.empty() || codings.back() != "chunked") return refuse(400);
    if (std::count(codings.begin(), codings.end(), "chunked") > 1) return refuse(400);
    if (codings.size() > 1) return refuse(501);
    chunked_ = true;
    drop("Transfer-Encoding");
  } else if (has_length) {
    // Every value, repeated or listed, must be the same number.
    std::optional<std::uint64_t> length;
    bool valid = true;
    for_each_element(fields_, "Content-Length", [&](std::string_view text) {
      std::uint64_t value = 0;
      for (const char c : text) {
        if (c < '0' || c > '9') {
          valid = false;
          return;
        }
        // Anything past the limit is refused, so a cap avoids overflow.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'),
                                        std::numeric_limits<std::uint32_t>::max());
      }
      if (length && *length != value) valid = false;
      length = value;
    });
    if (!valid || !length) return refuse(400);
    if (*length > limits_.max_body_bytes) return refuse(413);
    body_left_ = *length;
  }

  // A compressed body would be inflated by the library past every limit
  // here; the app's clients send none.
  bool coded = false;
  for_each_element(fields_, "Content-Encoding",
                   [&](std::string_view coding) { coded = coded || !same_name(coding, "identity"); });
  if (coded) return refuse(415);

  bool expects_continue = false;
  for_each_element(fields_, "Expect", [&](std::string_view value) {
    expects_continue = expects_continue || same_name(value, "100-continue");
  });
  if (expects_continue) {
    // Answered here when the body is wanted; the library must not answer it
    // again once the body has been read.
    drop("Expect");
    continue_pending_ = chunked_ || body_left_ > 0;
  }

  if (chunked_) {
    phase_ = Phase::chunk_size;
  } else if (body_left_ > 0) {
    body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, kFirstBodyReserve)));
    phase_ = Phase::length_body;
  } else {
    body_ended();
  }
}

std::size_t RequestFramer::feed_body(std::string_view bytes) {
  const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, bytes.size()));
  body_.append(bytes.data(), take);
  body_left_ -= take;
  if (body_left_ == 0) {
    if (phase_ == Phase::length_body) {
      body_ended();
    } else {
      phase_ = Phase::chunk_data_end;
      crlf_seen_ = 0;
    }
  }
  return take;
}

std::size_t RequestFramer::feed_chunk_data_end(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && crlf_seen_ < 2) {
    if (bytes[used] != (crlf_seen_ == 0 ? '\r' : '\n')) {
      refuse(400);
      return used;
    }
    ++used;
    ++crlf_seen_;
  }
  if (crlf_seen_ == 2) phase_ = Phase::chunk_size;
  return used;
}

std::size_t RequestFramer::feed_line(std::string_view bytes, bool& ended) {
  const auto newline = bytes.find('\n');
  const auto take = newline == npos ? bytes.size() : newline + 1;
  line_.append(bytes.data(), take);
  if (phase_ == Phase::trailer) trailer_bytes_ += take;
  if (line_.size() > limits_.max_line_bytes) {
    refuse(phase_ == Phase::trailer ? 431 : 400);
  } else if (trailer_bytes_ > limits_.max_head_bytes) {
    refuse(431);
  } else {
    ended = newline != npos;
  }
  return take;
}

void RequestFramer::chunk_size_line_ended() {
  if (line_.size() < 2 || line_[line_.size() - 2] != '\r') return refuse(400);
  std::string_view line(line_.data(), line_.size() - 2);
  std::uint64_t size = 0;
  std::size_t digits = 0;
  for (; digits < line.size() && hex_value(line[digits]) >= 0; ++digits) {
    size = size * 16 + static_cast<std::uint64_t>(hex_value(line[digits]));
    // Checked at each digit, so the size never overflows.
    if (body_.size() + size > limits_.max_body_bytes) return refuse(413);
  }
  if (digits == 0) return refuse(400);
  // Chunk extensions (";name=value") are allowed and ignored.
  const auto rest = trim(line.substr(digits));
  if ((!rest.empty() && rest.front() != ';') || !is_field_value(rest)) return refuse(400);
  line_.clear();
  if (size == 0) {
    phase_ = Phase::trailer;
    return;
  }
  body_left_ = size;
  phase_ = Phase::chunk_data;
}

void RequestFramer::trailer_line_ended() {
  if (line_.size() < 2 || line_[line_.size() - 2] != '\r') return refuse(400);
  if (line_.size() == 2) {
    std::string().swap(line_);
    return body_ended();
  }
  // Trailer fields are checked like header fields and then left out.
  const std::string_view line(line_.data(), line_.size() - 2);
  const auto colon = line.find(':');
  if (colon == npos || !is_token(line.substr(0, colon)) || !is_field_value(line.substr(colon + 1))) {
    return refuse(400);
  }
  line_.clear();
}

std::string RequestFramer::take_request() {
  std::string request;
  if (rewrite_) {
    request.reserve(head_.size() + 32 + body_.size());
    request.append(head_, 0, request_line_end_);
    for (const auto& line : field_lines_) {
      if (!line.dropped) request.append(head_, line.begin, line.end - line.begin);
    }
    if (chunked_) request += "Content-Length: " + std::to_string(body_.size()) + "\r\n";
    request += "\r\n";
    request += body_;
  } else if (body_.empty()) {
    request = std::move(head_);
  } else {
    request.reserve(head_.size() + body_.size());
    request = head_;
    request += body_;
  }
  reset();
  return request;
}

void RequestFramer::reset() {
  // A string assigned a short value keeps its buffer; swapped with an empty
  // one, it gives the buffer up.
  std::string().swap(head_);
  std::string().swap(body_);
  std::string().swap(line_);
  *this = RequestFramer(limits_);
}

}  // namespace tallyfern::backend::front
