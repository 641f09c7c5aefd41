# Build-time application configuration: the single source for the compiled-in
# constants and the desktop entry.
set(TALLYFERN_PRODUCT_NAME "Tallyfern")
set(TALLYFERN_VERSION "0.1.0")
set(TALLYFERN_IDENTIFIER "com.tallyfern.app")
set(TALLYFERN_DESCRIPTION "Tallyfern desktop app — local-first budgeting backed by a real SQLite file on disk")
set(TALLYFERN_URL_SCHEME "tallyfern")
set(TALLYFERN_MAIN_WINDOW_LABEL "main")
set(TALLYFERN_MAIN_WINDOW_START_PAGE "index.html")
set(TALLYFERN_MAIN_WINDOW_WIDTH 1200)
set(TALLYFERN_MAIN_WINDOW_HEIGHT 800)
set(TALLYFERN_MAIN_WINDOW_MIN_WIDTH 700)
set(TALLYFERN_MAIN_WINDOW_MIN_HEIGHT 500)

string(REPLACE "." ";" _tallyfern_version_parts "${TALLYFERN_VERSION}")
list(GET _tallyfern_version_parts 0 TALLYFERN_VERSION_MAJOR)
list(GET _tallyfern_version_parts 1 TALLYFERN_VERSION_MINOR)
list(GET _tallyfern_version_parts 2 TALLYFERN_VERSION_PATCH)

# Backend settings. The base URL is the default of the app's own setting
# (--backend-url, the settings file); the host writes the one in use into the
# page module /js/backend_settings.js and the pages' content policy. An empty
# script origin means "the origin of the backend base URL in use": the backend
# then serves the bank and payment scripts itself.
set(SHELL_FALLBACK_PROXY_BASE_URL "http://127.0.0.1:47630" CACHE STRING
    "Default base URL of the backend the desktop app talks to, without a trailing slash")
if(NOT SHELL_FALLBACK_PROXY_BASE_URL MATCHES
   "^https?://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?(/[A-Za-z0-9._~%!$&'()*+,;=:@/-]*)?$")
  message(FATAL_ERROR "SHELL_FALLBACK_PROXY_BASE_URL must be an http or https URL without credentials, query or "
                      "fragment: ${SHELL_FALLBACK_PROXY_BASE_URL}")
endif()
set(PLAID_LINK_SCRIPT_ORIGIN "" CACHE STRING "Origin the bank-linking script is loaded from; empty: the backend's")
set(PAYMENT_SCRIPT_ORIGIN "" CACHE STRING "Origin the payment script is loaded from; empty: the backend's")
