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

# Backend settings the pages read from the generated module /js/build_settings.js.
# An empty script origin means "the origin of the backend base URL in use": the
# backend then serves the bank and payment scripts itself.
set(SHELL_FALLBACK_PROXY_BASE_URL "http://127.0.0.1:47630" CACHE STRING
    "Base URL of the backend the desktop build talks to, without a trailing slash")
set(PLAID_LINK_SCRIPT_ORIGIN "" CACHE STRING "Origin the bank-linking script is loaded from; empty: the backend's")
set(PAYMENT_SCRIPT_ORIGIN "" CACHE STRING "Origin the payment script is loaded from; empty: the backend's")
