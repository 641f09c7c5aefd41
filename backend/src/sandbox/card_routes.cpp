// The routes of the card-payment stand-in: its script, the card frame in
// which card details are typed (so they never enter the app's page) and the
// issuer's extra step is answered, and the two calls that frame makes.

#include "generated/sandbox_assets.h"
#include "http/json_answer.h"
#include "sandbox/card_sandbox.h"
#include "sandbox/payload.h"
#include "sandbox/refusal.h"
#include "sandbox/sandbox_routes.h"

namespace tallyfern::backend {

using namespace sandbox;

namespace {

// The card as the frame sends it; numbers may carry spaces and a two-digit
// year stands for 20YY. Malformed details come back as card errors.
CardInput card_from(const nlohmann::json& body) {
  const auto card = body.find("card");
  if (card == body.end() || !card->is_object()) throw Refusal(400, "card is required", "invalid_payload");
  CardInput out;
  for (const char c : required_text(*card, "number")) {
    if (c != ' ') out.number.push_back(c);
  }
  out.exp_month = static_cast<int>(optional_integer(*card, "exp_month", 0, 99).value_or(0));
  out.exp_year = static_cast<int>(optional_integer(*card, "exp_year", 0, 9999).value_or(0));
  if (out.exp_year < 100) out.exp_year += 2000;
  out.cvc = optional_text(*card, "cvc").value_or("");
  return out;
}

void answer_frame(httplib::Response& response, const FrameAnswer& answer) {
  answer_json(response, answer.status, answer.body);
}

}  // namespace

void CardSandbox::register_routes(httplib::Server& server) {
  serve_static(server, "/v3/?", assets::stripe_v3_js, PageKind::script);
  serve_static(server, "/v3/card-frame.html", assets::card_frame_html, PageKind::framed_page);
  serve_static(server, "/v3/card-frame.js", assets::card_frame_js, PageKind::script);

  server.Post("/v3/api/confirm", [this](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    try {
      const auto client_secret = required_text(*body, "client_secret");
      const auto card = card_from(*body);
      answer_frame(response,
                   database_.with([&](Connection& db) { return confirmation_.confirm(db, client_secret, card); }));
    } catch (const Refusal& refusal) {
      answer_error(response, refusal.status(), refusal.what(), refusal.code());
    }
  });

  server.Post("/v3/api/authenticate", [this](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    try {
      const auto token = required_text(*body, "authentication_token");
      const auto passed = optional_flag(*body, "passed");
      if (!passed) throw Refusal(400, "passed is required", "invalid_payload");
      answer_frame(response,
                   database_.with([&](Connection& db) { return confirmation_.authenticate(db, token, *passed); }));
    } catch (const Refusal& refusal) {
      answer_error(response, refusal.status(), refusal.what(), refusal.code());
    }
  });
}

}  // namespace tallyfern::backend
