#!/bin/sh
# End to end: installs Plumewick into a temporary prefix and drives the
# installed program in a real X server (Xvfb, openbox for focus) with xdotool,
# the way a user would: open a document from the command line as the desktop
# does, type its password, edit, save with Ctrl+S, close the window, then hand
# the file to a running instance and find the edit in it.
#
#   installed-app.sh <build dir>
#
# Exit 77 (skipped) when the X tools are missing; CI installs them.
set -eu

build_dir=$(cd "$1" && pwd)
for tool in Xvfb openbox xdotool import desktop-file-validate appstreamcli update-mime-database; do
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
    if [ "${keep:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAIL: $*"
    [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null && echo "screenshot: $work/failure.png"
    keep=1
    exit 1
}

# Polls a shell condition for up to 20 seconds.
wait_for() {
    tries=0
    while ! eval "$1" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -gt 200 ] && fail "timed out waiting for: $2"
        sleep 0.1
    done
}

# --- install -------------------------------------------------------------
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null || fail "cmake --install"
app=$prefix/bin/plumewick
etxt=$prefix/bin/etxt
share=$prefix/share
id=org.plumewick.Plumewick
[ -x "$app" ] || fail "no installed binary"
[ -x "$etxt" ] || fail "no installed etxt"
[ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon in the hicolor theme"
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop file"
grep -q '^MimeType=application/x-plumewick-etxt;$' "$share/applications/$id.desktop" || fail "desktop file MIME type"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >/dev/null || fail "metainfo"
mkdir -p "$work/mime/packages"
cp "$share/mime/packages/$id.xml" "$work/mime/packages/"
update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || fail "update-mime-database"
grep -q 'application/x-plumewick-etxt:\*\.etxt' "$work/mime/globs2" || fail "*.etxt is not mapped"

# --- desktop session -----------------------------------------------------
# Under AddressSanitizer: libxkbcommon-x11 (set up by Qt's xcb platform) calls
# strndup on a keymap name that is not NUL-terminated, which strndup may do as
# it reads at most n bytes; strict_string_checks reports it all the same.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    ASAN_OPTIONS=$(printf '%s' "$ASAN_OPTIONS" | sed 's/strict_string_checks=1/strict_string_checks=0/')
    export ASAN_OPTIONS
fi
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER || true
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
pids="$pids $!"
wait_for '[ -s "$work/display" ]' "Xvfb"
export DISPLAY=:$(cat "$work/display")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids="$pids $!"
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' "openbox"
sleep 0.5

document=$work/notes.etxt
printf 'pw 123\n' >"$work/password"
printf 'first line' | "$etxt" encrypt --password-file "$work/password" -o "$document" - || fail "etxt encrypt"

active_name() { xdotool getactivewindow getwindowname 2>/dev/null; }
# The sheet is a dialog transient for the main window.
sheet_has_focus() { xprop -id "$(xdotool getactivewindow)" WM_TRANSIENT_FOR | grep -q "window id"; }

# Types the password into the sheet that has the focus and presses Confirm
# (Return does nothing in the sheet; Tab moves to the button).
confirm_password() {
    wait_for 'sheet_has_focus' "the password sheet"
    sleep 0.3
    xdotool type --delay 20 "$1"
    xdotool key Tab space
}

# --- first session: open from the command line, edit, save, close ---------
"$app" "$document" >"$work/app1.log" 2>&1 &
first=$!
pids="$pids $first"
confirm_password "pw 123"
wait_for '[ "$(active_name)" = notes.etxt ]' "the opened document's title"
import -window root "$work/opened.png"
xdotool key ctrl+End
xdotool type --delay 20 " + edit one"
xdotool key ctrl+s
wait_for '"$etxt" decrypt --password-file "$work/password" "$document" | grep -q "edit one"' "the saved edit"
[ "$("$etxt" decrypt --password-file "$work/password" "$document")" = "first line + edit one" ] ||
    fail "saved text: $("$etxt" decrypt --password-file "$work/password" "$document")"
xdotool key alt+F4
wait_for '! kill -0 $first' "the application to end after its window closed"
wait $first || fail "the first session exited with $?"

# --- second session: a running instance receives the file ----------------
"$app" >"$work/app2.log" 2>&1 &
second=$!
pids="$pids $second"
wait_for '[ "$(active_name)" = Plumewick ]' "an empty window"
"$app" "$document" || fail "the hand-over launch exited with $?"
confirm_password "pw 123"
wait_for '[ "$(active_name)" = notes.etxt ]' "the handed-over document's title"
xdotool key ctrl+End
xdotool type --delay 20 " + edit two"
xdotool key ctrl+s
# The second save writes what the editor shows: the first edit must be there.
wait_for '"$etxt" decrypt --password-file "$work/password" "$document" | grep -q "edit two"' "the second save"
import -window root "$work/reopened.png"
[ "$("$etxt" decrypt --password-file "$work/password" "$document")" = "first line + edit one + edit two" ] ||
    fail "reopened text: $("$etxt" decrypt --password-file "$work/password" "$document")"
xdotool key ctrl+q
wait_for '! kill -0 $second' "Quit"
wait $second || fail "the second session exited with $?"

if [ -n "${PLUMEWICK_E2E_SHOTS:-}" ]; then
    mkdir -p "$PLUMEWICK_E2E_SHOTS"
    cp "$work/opened.png" "$work/reopened.png" "$PLUMEWICK_E2E_SHOTS/"
fi
echo "PASS"
