// The OAuth institution's own sign-in page: the user approves or denies, and
// the browser goes back to the link session's redirect URI with the state id.
(function () {
  "use strict";

  const stateId = new URLSearchParams(location.search).get("state") || "";
  const approve = document.getElementById("approve");
  const deny = document.getElementById("deny");
  const status = document.getElementById("status");

  async function post(path, body) {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const data = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(String(data.error || "Something went wrong."));
    return data;
  }

  async function answer(approved) {
    approve.disabled = true;
    deny.disabled = true;
    try {
      const decided = await post("/link/api/oauth/decide", { oauth_state_id: stateId, approve: approved });
      location.assign(String(decided.redirect_uri));
    } catch (failure) {
      status.textContent = failure.message;
    }
  }

  async function load() {
    try {
      const request = await post("/link/api/oauth/request", { oauth_state_id: stateId });
      document.getElementById("institution").textContent = String(request.institution_name);
      document.title = "Sign in to " + String(request.institution_name);
      if (request.decided) {
        status.textContent = "This request was already answered.";
        return;
      }
      approve.disabled = false;
      deny.disabled = false;
    } catch (failure) {
      status.textContent = failure.message;
    }
  }

  approve.addEventListener("click", () => answer(true));
  deny.addEventListener("click", () => answer(false));
  load();
})();
