// The server side of Link's stand-in script and of the OAuth institution's
// own sign-in page. The script calls these with the link token alone: the
// token names the user, so no access token ever enters Link.

#include "generated/sandbox_assets.h"
#include "sandbox/bank_sandbox.h"
#include "sandbox/institutions.h"
#include "sandbox/payload.h"
#include "sandbox/refusal.h"
#include "sandbox/sandbox_routes.h"

namespace tallyfern::backend {

using namespace sandbox;

namespace {

// Turns the body's link_token into its session. A missing token is refused by required_text as a
// bad payload, while an unknown or expired one gets INVALID_LINK_TOKEN, which asks the user to
// start again. Callers take the user from the returned session, not from the body.
LinkSession live_session(const LinkSessions& sessions, Connection& db, const nlohmann::json& body) {
  auto session = sessions.find(db, required_text(body, "link_token"));
  if (!session) {
    throw Refusal(400, "This bank connection session has expired. Please start again.", "INVALID_LINK_TOKEN");
  }
  return *session;
}

// The oauth argument says which way of signing in the calling route serves. The login route passes
// false, so ins_harbor is refused there and pointed to its own website; the OAuth start route
// passes true and refuses ins_fernbank. The reference points into the static list, so it may be
// kept beyond this call.
const Institution& institution_named(const nlohmann::json& body, bool oauth) {
  const auto* institution = find_institution(required_text(body, "institution_id"));
  if (!institution) throw Refusal(400, "Unknown institution", "INVALID_INSTITUTION");
  if (institution->oauth != oauth) {
    throw Refusal(400, oauth ? "This institution signs in inside Link" : "This institution signs in on its own website",
                  "INVALID_INSTITUTION");
  }
  return *institution;
}

// What Link hands to onSuccess besides the public token.
nlohmann::json linked(const std::string& public_token, const Institution& institution) {
  auto accounts = nlohmann::json::array();
  for (const auto& account : institution.accounts) {
    accounts.push_back(
        {{"name", account.name}, {"type", account_type(account.kind)}, {"subtype", account_subtype(account.kind)}});
  }
  return {{"public_token", public_token},
          {"institution", {{"name", institution.name}, {"institution_id", institution.institution_id}}},
          {"accounts", std::move(accounts)}};
}

nlohmann::json institution_list() {
  auto list = nlohmann::json::array();
  for (const auto& institution : institutions()) {
    list.push_back(
        {{"institution_id", institution.institution_id}, {"name", institution.name}, {"oauth", institution.oauth}});
  }
  return list;
}

// A missing answer is told apart from false, so that a request without approve is refused and not
// recorded as a denial.
OAuthOutcome decision(const nlohmann::json& body) {
  const auto approve = optional_flag(body, "approve");
  if (!approve) throw Refusal(400, "approve is required", "invalid_payload");
  return *approve ? OAuthOutcome::approved : OAuthOutcome::denied;
}

}  // namespace

// There are two paths to a public token. A plain institution goes from open to login; an OAuth one
// goes through start, request, decide and finish. Both end in issue_public_token and the same
// linked answer. The handlers keep a pointer to this object, so it must outlive the server's use
// of them.
void BankSandbox::register_link_routes(httplib::Server& server) {
  serve_static(server, "/link/v2/stable/link-initialize.js", assets::link_initialize_js, PageKind::script);
  serve_static(server, "/link/oauth/authorize", assets::link_oauth_html, PageKind::top_level_page);
  serve_static(server, "/link/oauth/authorize.js", assets::link_oauth_js, PageKind::script);

  post_json(server, "/link/api/open", [this](const nlohmann::json& body) {
    // The session itself is not needed here; the call is made for its refusal when the link token
    // is no longer live.
    database_.with([&](Connection& db) { live_session(sessions_, db, body); });
    return nlohmann::json{{"institutions", institution_list()}};
  });

  post_json(server, "/link/api/login", [this](const nlohmann::json& body) {
    const auto& institution = institution_named(body, false);
    // A missing username or password is not refused by name; the fallback goes through the same
    // credential check as a typed value.
    const auto username = optional_text(body, "username").value_or("");
    const auto password = optional_text(body, "password").value_or("");
    return database_.with([&](Connection& db) {
      // The session is checked before the credentials, so an expired session is reported as such
      // even when the password is wrong too.
      const auto session = live_session(sessions_, db, body);
      if (!sandbox_credentials_accepted(username, password)) {
        throw Refusal(400, "The username or password you entered is incorrect.", "INVALID_CREDENTIALS");
      }
      return linked(sessions_.issue_public_token(db, session, institution.institution_id), institution);
    });
  });

  post_json(server, "/link/api/oauth/start", [this](const nlohmann::json& body) {
    const auto& institution = institution_named(body, true);
    return database_.with([&](Connection& db) {
      const auto session = live_session(sessions_, db, body);
      // Saves the request under this session's link token; finish later accepts the state id from
      // the same session alone.
      const auto state_id = sessions_.begin_oauth(db, session, institution.institution_id);
      // A path: the script puts it on the origin it was loaded from.
      return nlohmann::json{{"oauth_path", "/link/oauth/authorize?state=" + state_id}};
    });
  });

  post_json(server, "/link/api/oauth/request", [this](const nlohmann::json& body) {
    const auto state_id = required_text(body, "oauth_state_id");
    const auto request = database_.with([&](Connection& db) { return sessions_.find_oauth(db, state_id); });
    // An expired or finished request and an institution id that is not in the list end in the same
    // 404.
    const auto* institution = request ? find_institution(request->institution_id) : nullptr;
    if (!institution) throw Refusal(404, "This sign-in request has expired.", "INVALID_OAUTH_STATE");
    // An answered request is still found until it is finished, so the page can use decided to tell
    // that no answer is due.
    return nlohmann::json{{"institution_name", institution->name}, {"decided", request->decided}};
  });

  post_json(server, "/link/api/oauth/decide", [this](const nlohmann::json& body) {
    const auto state_id = required_text(body, "oauth_state_id");
    const auto outcome = decision(body);
    return database_.with([&](Connection& db) {
      const auto request = sessions_.find_oauth(db, state_id);
      // find_oauth supplies the redirect address but also returns requests that were already
      // answered. It is decide_oauth that turns away a second answer, so both results have to be
      // checked.
      if (!request || !sessions_.decide_oauth(db, state_id, outcome)) {
        throw Refusal(400, "This sign-in request has expired or was already answered.", "INVALID_OAUTH_STATE");
      }
      // The redirect address may have a query of its own: one ending in /bank gets
      // ?oauth_state_id=..., one ending in /bank?step=2 gets &oauth_state_id=....
      const char separator = request->redirect_uri.find('?') == std::string::npos ? '?' : '&';
      return nlohmann::json{{"redirect_uri", request->redirect_uri + separator + "oauth_state_id=" + state_id}};
    });
  });

  post_json(server, "/link/api/oauth/finish", [this](const nlohmann::json& body) {
    const auto state_id = required_text(body, "oauth_state_id");
    return database_.with([&](Connection& db) {
      const auto session = live_session(sessions_, db, body);
      // Takes the answer before looking at what it was, so a denial is used up as well, and
      // another try has to begin with a new request.
      const auto finished = sessions_.finish_oauth(db, session, state_id);
      if (!finished) {
        throw Refusal(400, "The bank sign-in could not be completed. Please start again.", "INVALID_OAUTH_STATE");
      }
      const auto* institution = find_institution(finished->institution_id);
      if (finished->outcome == OAuthOutcome::denied || !institution) {
        throw Refusal(400, "Access was not granted at the bank.", "OAUTH_DENIED");
      }
      return linked(sessions_.issue_public_token(db, session, institution->institution_id), *institution);
    });
  });
}

}  // namespace tallyfern::backend
