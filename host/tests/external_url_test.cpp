/*
 * Checks which addresses openable_url lets through and in what form. Web and phone addresses come
 * back unchanged, a mail address loses the fields that are not on its short list, and the rest is
 * refused with one of two messages. Both tables go through opened(), so they compare plain
 * strings.
 */
#include "core/external_url.h"

#include <gtest/gtest.h>

namespace tallyfern {
namespace {

// Folds both outcomes into one string, so that a row can expect either the address or the exact
// error text.
std::string opened(std::string_view target) {
  auto url = openable_url(target);
  return url ? url.value() : "refused: " + url.error();
}

TEST(OpenableUrl, OpensWebMailAndPhoneAddressesAndKeepsOnlyTheMailFieldsThatCannotAttachFiles) {
  // In the last row attach, attachment and to are dropped together with the fragment, while
  // Subject keeps its capital and the remaining fields their order.
  const std::pair<std::string_view, std::string> cases[] = {
      {"https://example.com/path?q=1#top", "https://example.com/path?q=1#top"},
      {"http://127.0.0.1:47629/plaid_link_window.html?x=%20y", "http://127.0.0.1:47629/plaid_link_window.html?x=%20y"},
      {"tel:5551234", "tel:5551234"},
      {"mailto:help@example.com", "mailto:help@example.com"},
      {"mailto:help@example.com?subject=Hi%20there&body=a%0D%0Ab",
       "mailto:help@example.com?subject=Hi%20there&body=a%0D%0Ab"},
      {"mailto:a@example.com?attach=/home/u/.ssh/id_rsa&Subject=x&attachment=%2Fetc%2Fpasswd&cc=b@example.com&bcc=c@"
       "example.com&to=d@example.com#f",
       "mailto:a@example.com?Subject=x&cc=b@example.com&bcc=c@example.com"},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(opened(target), expected) << target;
}

TEST(OpenableUrl, RefusesOtherSchemesHostlessWebAddressesControlCharactersAndInvalidText) {
  const std::string not_an_address = "refused: shell open refused: the target is not a web, mail or phone address";
  const std::string bad_text = "refused: shell open refused: the target contains control characters or invalid text";
  // The last row passes its length because the text holds a zero byte: 20 characters up to the
  // slash, the zero byte and "x" make 22. Without the length the view would end before the zero
  // byte.
  const std::pair<std::string_view, std::string> cases[] = {
      {"file:///etc/passwd", not_an_address},
      {"/etc/passwd", not_an_address},
      {"javascript:alert(1)", not_an_address},
      {"httpsx://example.com", not_an_address},
      {"https://", not_an_address},
      {"https://example.com/\npath", bad_text},
      {"mailto:a@example.com\r\nbcc:x@example.com", bad_text},
      {"tel:555\x7f", bad_text},
      {"https://example.com/\xff", bad_text},
      {std::string_view("https://example.com/\0x", 22), bad_text},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(opened(target), expected) << target;
}

}  // namespace
}  // namespace tallyfern
