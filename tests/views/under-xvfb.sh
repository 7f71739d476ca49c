#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a test program in a private X server with a window manager (so that its
# windows become active and take the keyboard), on Qt's xcb platform:
#   under-xvfb.sh <program> [arguments]
# Exit 77 (skipped) when Xvfb, openbox or xdotool is missing.
set -eu

for tool in Xvfb openbox xdotool xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

wait_for() {
    tries=0
    while ! eval "$1" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            echo "FAIL: timed out waiting for $2"
            exit 1
        fi
        sleep 0.1
    done
}

# libxkbcommon-x11 reads a keymap name with strndup, which strict string
# checks report although it stays within its bound (see tests/e2e).
if [ -n "${ASAN_OPTIONS:-}" ]; then
    ASAN_OPTIONS=$(printf '%s' "$ASAN_OPTIONS" | sed 's/strict_string_checks=1/strict_string_checks=0/')
    export ASAN_OPTIONS
fi
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER || true

Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
pids="$pids $!"
wait_for '[ -s "$work/display" ]' "Xvfb"
export DISPLAY=:$(cat "$work/display")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids="$pids $!"
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' "openbox"

"$@"
