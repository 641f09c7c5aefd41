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
