#include "http/capability_routes.h"

#include "http/bearer.h"
#include "http/json_answer.h"
#include "http/request_members.h"
#include "services/json_member_text.h"
#include "services/signature_check.h"

namespace tallyfern::backend {

namespace {

nlohmann::json price_fields(const Price& price) {
  return {{"raw_cost_cents", to_cents(price.raw)},
          {"markup_cents", to_cents(price.markup)},
          {"total_charged_cents", to_cents(price.total())}};
}

void answer_unknown(httplib::Response& response, const std::string& name) {
  answer_json(response, 404,
              {{"error", "Unknown capability: " + name},
               {"code", "unknown_capability"},
               {"raw_cost_cents", 0},
               {"markup_cents", 0},
               {"total_charged_cents", 0},
               {"status", "unknown_capability"}});
}

}  // namespace

void register_capability_routes(httplib::Server& server, const CapabilityRegistry& registry, const Metering& metering,
                                const AccessTokens& tokens) {
  server.Post("/api/capability", [&](const httplib::Request& request, httplib::Response& response) {
    const auto caller = authenticate(request, response, tokens);
    if (!caller) return;
    const auto envelope = read_json_object(request, response);
    if (!envelope) return;
    const auto name = text_member(*envelope, "capability", response);
    if (!name) return;
    const auto* capability = registry.find(*name);
    if (!capability) return answer_unknown(response, *name);

    const auto payload = envelope->find("payload");
    if (payload == envelope->end() || !payload->is_object()) {
      const auto answer = metering.refuse(*caller, *capability, 400, "payload must be an object", "invalid_request");
      return answer_json(response, answer.status, answer.body);
    }
    if (const auto signature = envelope->find("signature"); signature != envelope->end()) {
      // The signature covers the payload's text exactly as it was sent.
      const auto payload_text = json_member_text(request.body, "payload");
      if (!payload_text || !signature_verifies(*signature, *name, *payload_text)) {
        const auto answer = metering.refuse(*caller, *capability, 401, "Invalid signature", "invalid_signature");
        return answer_json(response, answer.status, answer.body);
      }
    }
    const auto answer = metering.invoke(*caller, *capability, *payload);
    answer_json(response, answer.status, answer.body);
  });

  server.Get("/api/capability/quote", [&](const httplib::Request& request, httplib::Response& response) {
    if (!authenticate(request, response, tokens)) return;
    if (!request.has_param("capability")) {
      return answer_error(response, 400, "capability is required", "invalid_request");
    }
    const auto name = request.get_param_value("capability");
    const auto* capability = registry.find(name);
    if (!capability) return answer_unknown(response, name);
    answer_json(response, 200, price_fields(metering.price_of(*capability)));
  });
}

}  // namespace tallyfern::backend
