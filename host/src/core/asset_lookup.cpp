/*
 * Turns a request path into page bytes with a MIME type. The path is decoded once, expanded into a
 * short list of candidate keys, and the first key the source can read wins; its bytes, then its
 * extension, decide the type. The source is passed in, so the same steps serve embedded and
 * on-disk pages.
 */
#include "core/asset_lookup.h"

#include <array>
#include <utility>

namespace tallyfern {

namespace {

// Returns -1 for anything but a hex digit, which percent_decode takes as a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The magic is a string_view built from sv literals because some signatures contain NUL bytes, at
// which a plain C string would end.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view mime_type;
};

using namespace std::string_view_literals;

// Checked in order; a file that carries one of these is typed by its bytes,
// whatever its name says.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{8, "WEBP"sv, "image/webp"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "icns"sv, "image/x-icns"sv},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"sv},
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0, "PK\x03\x04"sv, "application/zip"sv},
    Signature{0, "\x1f\x8b"sv, "application/gzip"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "SQLite format 3\x00"sv, "application/vnd.sqlite3"sv},
};

// Compared exactly, so an upper-case extension finds no entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kExtensions{{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
}};

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" has size 3, so at i = 0 the test 2 < 3 holds and
    // the result is "A", while "%4" is copied unchanged. Output is not decoded again, so "%2541"
    // gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string mime_type_for(std::string_view key, std::string_view bytes) {
  for (const auto& signature : kSignatures) {
    // The size test comes first because substr throws when the offset lies past the end, as offset
    // 8 would in a 3-byte file.
    if (bytes.size() >= signature.offset + signature.magic.size() &&
        bytes.substr(signature.offset, signature.magic.size()) == signature.magic)
      return std::string(signature.mime_type);
  }
  // The directory part is cut off first, so a dot in a folder name is not taken for an extension:
  // "a.b/readme" has none.
  std::string_view name = key.substr(key.rfind('/') == std::string_view::npos ? 0 : key.rfind('/') + 1);
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot + 1);
    for (const auto& [ext, mime] : kExtensions)
      if (ext == extension) return std::string(mime);
  }
  return "application/octet-stream";
}

std::optional<Asset> lookup_asset(const AssetSource& source, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (path.empty()) path = "index.html";
  // Only one slash goes, and front() needs the non-empty path ensured above.
  if (path.front() == '/') path.erase(0, 1);

  // "banks" tries "banks", "banks.html", "banks/index.html", then "index.html". A request for "/"
  // leaves an empty path, whose first candidate is skipped below.
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& key : candidates) {
    if (key.empty()) continue;
    if (auto bytes = source.read(key)) {
      std::string mime = mime_type_for(key, *bytes);
      return Asset{key, std::move(*bytes), std::move(mime)};
    }
  }
  return std::nullopt;
}

}  // namespace tallyfern
