// Sandbox stand-in for the bank-linking script. Plaid.create(config) gives a
// handler whose open() runs the whole flow in an overlay drawn on the page:
// pick an institution, sign in with sandbox credentials (or, for an OAuth
// institution, on the institution's own page), and receive a public token.
// Every text from the server goes into the page as text, never as markup.
(function () {
  "use strict";

  const scriptUrl = document.currentScript && document.currentScript.src;
  const origin = scriptUrl ? new URL(scriptUrl).origin : location.origin;
  // The page that handles "OPEN_OAUTH" (the desktop bank window) hands the
  // flow to the system browser and closes itself; it gets this long before
  // this page leaves for the institution.
  const oauthNavigationDelayMs = 300;

  function linkError(code, message) {
    return { error_type: "LINK_ERROR", error_code: code, error_message: message, display_message: message };
  }

  async function api(path, body) {
    let response;
    try {
      response = await fetch(origin + path, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
    } catch (_) {
      throw linkError("INTERNAL_SERVER_ERROR", "The bank connection service could not be reached.");
    }
    const data = await response.json().catch(() => ({}));
    if (!response.ok) {
      throw linkError(String(data.code || "INTERNAL_SERVER_ERROR"), String(data.error || "Something went wrong."));
    }
    return data;
  }

  function element(tag, style, text) {
    const node = document.createElement(tag);
    Object.assign(node.style, style || {});
    if (text !== undefined) node.textContent = text;
    return node;
  }

  const buttonStyle = {
    font: "inherit", padding: "10px 14px", borderRadius: "8px", border: "1px solid #d0d5dd",
    background: "#fff", color: "#111", cursor: "pointer",
  };
  const primaryStyle = Object.assign({}, buttonStyle, { background: "#111827", color: "#fff", border: "1px solid #111827" });
  const inputStyle = {
    font: "inherit", padding: "10px 12px", borderRadius: "8px", border: "1px solid #d0d5dd",
    width: "100%", boxSizing: "border-box", marginTop: "4px",
  };

  function oauthStateOf(uri) {
    if (typeof uri !== "string" || uri === "") return null;
    try {
      return new URL(uri).searchParams.get("oauth_state_id");
    } catch (_) {
      return null;
    }
  }

  function create(config) {
    const options = config || {};
    const linkSessionId = Math.random().toString(36).slice(2);
    let overlay = null;
    let body = null;
    let institution = null;
    let done = false;

    function metadata() {
      return {
        institution: institution ? { name: institution.name, institution_id: institution.institution_id } : null,
        link_session_id: linkSessionId,
      };
    }

    function event(name, extra) {
      if (typeof options.onEvent !== "function") return;
      const meta = Object.assign({ link_session_id: linkSessionId, timestamp: new Date().toISOString() }, extra);
      if (institution) {
        meta.institution_id = institution.institution_id;
        meta.institution_name = institution.name;
      }
      options.onEvent(name, meta);
    }

    function removeOverlay() {
      if (overlay) overlay.remove();
      overlay = null;
      body = null;
    }

    function succeed(result) {
      if (done) return;
      done = true;
      removeOverlay();
      event("HANDOFF");
      if (typeof options.onSuccess === "function") {
        options.onSuccess(result.public_token, {
          institution: result.institution || null,
          accounts: Array.isArray(result.accounts) ? result.accounts : [],
          link_session_id: linkSessionId,
        });
      }
    }

    function exit(error) {
      if (done) return;
      done = true;
      removeOverlay();
      if (error) event("ERROR", { error_code: error.error_code, error_message: error.error_message });
      event("EXIT");
      if (typeof options.onExit === "function") options.onExit(error || null, metadata());
    }

    function drawOverlay() {
      overlay = element("div", {
        position: "fixed", inset: "0", zIndex: "2147483647", background: "rgba(15, 23, 42, 0.55)",
        display: "flex", alignItems: "center", justifyContent: "center",
        font: "14px/1.4 system-ui, -apple-system, sans-serif", color: "#111",
      });
      overlay.setAttribute("data-sandbox-link", "");
      const panel = element("div", {
        background: "#fff", borderRadius: "14px", width: "360px", maxWidth: "92vw", maxHeight: "90vh",
        overflow: "auto", boxShadow: "0 20px 50px rgba(0,0,0,0.3)", padding: "20px", boxSizing: "border-box",
      });
      panel.setAttribute("role", "dialog");
      panel.setAttribute("aria-modal", "true");
      const header = element("div", { display: "flex", alignItems: "center", justifyContent: "space-between" });
      header.append(element("strong", { fontSize: "16px" }, "Connect a bank"));
      const close = element("button", Object.assign({}, buttonStyle, { padding: "4px 10px", border: "0" }), "×");
      close.type = "button";
      close.setAttribute("aria-label", "Close");
      close.setAttribute("data-link-action", "close");
      close.addEventListener("click", () => exit(null));
      header.append(close);
      body = element("div", { marginTop: "14px" });
      panel.append(header, body);
      overlay.append(panel);
      document.body.append(overlay);
    }

    function showScreen(...nodes) {
      if (!body) return;
      body.replaceChildren(...nodes);
    }

    function showMessage(text) {
      showScreen(element("p", { color: "#475467" }, text));
    }

    function showInstitutions(list) {
      const items = list.map((entry) => {
        const button = element("button", Object.assign({}, buttonStyle, {
          display: "block", width: "100%", textAlign: "left", marginTop: "8px",
        }));
        button.type = "button";
        button.setAttribute("data-institution-id", String(entry.institution_id));
        button.append(element("div", { fontWeight: "600" }, String(entry.name)));
        if (entry.oauth) button.append(element("div", { fontSize: "12px", color: "#667085" }, "Signs in on the bank's website"));
        button.addEventListener("click", () => {
          institution = { name: String(entry.name), institution_id: String(entry.institution_id), oauth: !!entry.oauth };
          event("SELECT_INSTITUTION");
          if (institution.oauth) showOAuthStep();
          else showSignIn();
        });
        return button;
      });
      showScreen(element("div", { fontWeight: "600" }, "Select your institution"), ...items);
    }

    function showSignIn() {
      const form = element("form", {});
      const username = element("input", inputStyle);
      username.name = "username";
      username.autocomplete = "username";
      const password = element("input", inputStyle);
      password.name = "password";
      password.type = "password";
      password.autocomplete = "current-password";
      const error = element("p", { color: "#b42318", minHeight: "1.4em", margin: "8px 0" });
      error.setAttribute("role", "alert");
      const back = element("button", buttonStyle, "Back");
      back.type = "button";
      back.addEventListener("click", () => {
        institution = null;
        openInstitutions();
      });
      const submit = element("button", Object.assign({}, primaryStyle, { marginLeft: "8px" }), "Submit");
      submit.type = "submit";
      const usernameLabel = element("label", { display: "block", marginTop: "10px" }, "Username");
      usernameLabel.append(username);
      const passwordLabel = element("label", { display: "block", marginTop: "10px" }, "Password");
      passwordLabel.append(password);
      form.append(
        element("div", { fontWeight: "600" }, institution.name),
        element("p", { color: "#667085", fontSize: "12px", margin: "4px 0 0" }, "Sandbox credentials: user_good / pass_good"),
        usernameLabel, passwordLabel, error,
        element("div", { textAlign: "right" }),
      );
      form.lastChild.append(back, submit);
      form.addEventListener("submit", async (submitted) => {
        submitted.preventDefault();
        submit.disabled = true;
        error.textContent = "";
        event("SUBMIT_CREDENTIALS");
        try {
          succeed(await api("/link/api/login", {
            link_token: options.token, institution_id: institution.institution_id,
            username: username.value, password: password.value,
          }));
        } catch (failure) {
          submit.disabled = false;
          // Wrong credentials can be typed again; anything else ends the flow.
          if (failure.error_code === "INVALID_CREDENTIALS") {
            event("ERROR", { error_code: failure.error_code });
            error.textContent = failure.display_message;
          } else {
            exit(failure);
          }
        }
      });
      showScreen(form);
      username.focus();
    }

    function showOAuthStep() {
      const proceed = element("button", Object.assign({}, primaryStyle, { marginLeft: "8px" }), "Continue");
      proceed.type = "button";
      const back = element("button", buttonStyle, "Back");
      back.type = "button";
      back.addEventListener("click", () => {
        institution = null;
        openInstitutions();
      });
      proceed.addEventListener("click", async () => {
        proceed.disabled = true;
        try {
          const started = await api("/link/api/oauth/start", {
            link_token: options.token, institution_id: institution.institution_id,
          });
          event("OPEN_OAUTH");
          const target = origin + started.oauth_path;
          setTimeout(() => location.assign(target), oauthNavigationDelayMs);
        } catch (failure) {
          exit(failure);
        }
      });
      const buttons = element("div", { textAlign: "right", marginTop: "14px" });
      buttons.append(back, proceed);
      showScreen(
        element("div", { fontWeight: "600" }, institution.name),
        element("p", { color: "#475467" }, "You will be sent to your bank's website to sign in, then brought back here."),
        buttons,
      );
    }

    async function openInstitutions() {
      showMessage("Loading…");
      try {
        const answer = await api("/link/api/open", { link_token: options.token });
        if (!done) showInstitutions(Array.isArray(answer.institutions) ? answer.institutions : []);
      } catch (failure) {
        exit(failure);
      }
    }

    async function finishOAuth(stateId) {
      try {
        succeed(await api("/link/api/oauth/finish", { link_token: options.token, oauth_state_id: stateId }));
      } catch (failure) {
        exit(failure);
      }
    }

    return {
      open() {
        if (overlay || done) return;
        if (typeof options.token !== "string" || options.token === "") {
          exit(linkError("INVALID_LINK_TOKEN", "A link token is required."));
          return;
        }
        event("OPEN");
        const stateId = oauthStateOf(options.receivedRedirectUri);
        if (stateId) {
          finishOAuth(stateId);
          return;
        }
        drawOverlay();
        openInstitutions();
      },
      exit() {
        if (overlay) exit(null);
      },
      destroy() {
        done = true;
        removeOverlay();
      },
    };
  }

  window.Plaid = { create };
})();
