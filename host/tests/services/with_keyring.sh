#!/bin/sh
# Runs a test binary against a private, unlocked Secret Service. Meant to run
# inside dbus-run-session, so the keyring daemon lives on a bus of its own and
# stores its keyring under a temporary home.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo tallyfern-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
TALLYFERN_PRIVATE_KEYRING=1 "$@"
