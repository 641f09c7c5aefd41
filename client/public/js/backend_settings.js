// The build's default backend settings, for page tests under node and pages
// served from disk. The app answers this path with the settings in use (its
// --backend-url flag or settings file); an empty script origin means the
// backend's own.
export const BACKEND_BASE_URL = "http://127.0.0.1:47630";
export const PLAID_LINK_SCRIPT_ORIGIN = "";
export const PAYMENT_SCRIPT_ORIGIN = "";
