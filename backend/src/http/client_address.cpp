#include "http/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>

namespace tallyfern::backend {
namespace {

bool is_ip_address(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string client_address(const httplib::Request& request, const std::vector<std::string>& trusted_proxies) {
  const auto trusted = [&](const std::string& address) {
    return std::find(trusted_proxies.begin(), trusted_proxies.end(), address) != trusted_proxies.end();
  };
  if (!trusted(request.remote_addr) || !request.has_header("X-Forwarded-For")) return request.remote_addr;

  // Several headers count as one list, in order.
  std::string list;
  for (std::size_t index = 0, count = request.get_header_value_count("X-Forwarded-For"); index < count; ++index) {
    if (!list.empty()) list += ',';
    list += request.get_header_value("X-Forwarded-For", index);
  }
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto comma = rest.rfind(',');
    const std::string entry = trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    if (trusted(entry)) continue;
    // The first entry a trusted proxy did not add: the client, or garbage it sent.
    return is_ip_address(entry) ? entry : request.remote_addr;
  }
  return request.remote_addr;
}

}  // namespace tallyfern::backend
