#include "http/capability_routes.h"

#include "http/bearer.h"
#include "http/json_answer.h"
#include "services/json_member_text.h"
#include "services/signature_check.h"

namespace tallyfern::backend {

namespace {

nlohmann::json price_fields(const Price& price) {
  return {{"raw_cost_cents", to_cents(price.raw)},
          {"markup_cents", to_cents(price.markup)},
          {"total_charged_cents", to_cents(price.total())}};
}

// A refusal before any capability is known: nothing priced, nothing charged,
// and the cost fields every capability answer carries.
MeteredAnswer refusal(int status, const std::string& message, const std::string& code) {
  return {status, nlohmann::json{{"error", message},
                                 {"code", code},
                                 {"raw_cost_cents", 0},
                                 {"markup_cents", 0},
                                 {"total_charged_cents", 0},
                                 {"status", code}}};
}

MeteredAnswer call_capability(const httplib::Request& request, const CapabilityRegistry& registry,
                              const Metering& metering, const AccessTokens& tokens) {
  // check_bearer is used instead of authenticate because the latter writes its own answer, which
  // would lack the cost fields.
  const auto check = check_bearer(request, tokens);
  if (!check.user_id) return refusal(401, check.message, check.code);
  const Caller caller{*check.user_id};

  // With exceptions switched off, malformed JSON gives a discarded value, which is tested before
  // anything is read from it.
  const auto envelope = nlohmann::json::parse(request.body, nullptr, false);
  if (envelope.is_discarded() || !envelope.is_object()) {
    return refusal(400, "Request body must be a JSON object", "invalid_json");
  }
  const auto name = envelope.find("capability");
  if (name == envelope.end() || !name->is_string()) return refusal(400, "capability must be text", "invalid_request");
  const auto* capability = registry.find(name->get_ref<const std::string&>());
  if (!capability) return refusal(404, "Unknown capability: " + name->get<std::string>(), "unknown_capability");

  const auto payload = envelope.find("payload");
  if (payload == envelope.end() || !payload->is_object()) {
    return metering.refuse(caller, *capability, 400, "payload must be an object", "invalid_request");
  }
  // The signature is optional, and leaving it out skips the check. One that is present is always
  // checked, even if it is null.
  if (const auto signature = envelope.find("signature"); signature != envelope.end()) {
    // The signature covers the payload's text exactly as it was sent.
    const auto payload_text = json_member_text(request.body, "payload");
    // The capability's name goes into the check along with the payload text. If that text can't be
    // found in the raw body, the call is refused just like one with a wrong signature.
    if (!payload_text || !signature_verifies(*signature, capability->name, *payload_text)) {
      return metering.refuse(caller, *capability, 401, "Invalid signature", "invalid_signature");
    }
  }
  return metering.invoke(caller, *capability, *payload);
}

}  // namespace

void register_capability_routes(httplib::Server& server, const CapabilityRegistry& registry, const Metering& metering,
                                const AccessTokens& tokens) {
  server.Post("/api/capability", [&](const httplib::Request& request, httplib::Response& response) {
    const auto answer = call_capability(request, registry, metering, tokens);
    answer_spliced_json(response, answer.status, answer.body);
  });

  server.Get("/api/capability/quote", [&](const httplib::Request& request, httplib::Response& response) {
    if (!authenticate(request, response, tokens)) return;
    if (!request.has_param("capability")) {
      return answer_error(response, 400, "capability is required", "invalid_request");
    }
    const auto name = request.get_param_value("capability");
    const auto* capability = registry.find(name);
    if (!capability) return answer_error(response, 404, "Unknown capability: " + name, "unknown_capability");
    answer_json(response, 200, price_fields(metering.price_of(*capability)));
  });
}

}  // namespace tallyfern::backend
