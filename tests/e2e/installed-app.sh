#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# End to end: builds the Debian package from a build, installs it into this
# machine with apt-get, checks what it put in place, and drives the installed
# /usr/bin/plumewick in a real X server (Xvfb, openbox for focus) with xdotool,
# the way a user would: open a document from the command line as the desktop
# does, type its password, edit, save with Ctrl+S, close the window, then hand
# the file to a running instance and find the edit in it. Last, it starts the
# program in German, French and Spanish. The package is removed again however
# the test ends.
#
#   installed-app.sh <build dir>
#
# The package goes into the machine itself rather than a temporary root: only
# there do its computed dependencies have to resolve, dpkg's triggers (the MIME
# database, man-db) run, and the program starts from /usr/bin as users start
# it. CI runs as root; elsewhere the test is skipped. Exit 77 (skipped) also
# when the tools are missing; CI installs them.
set -eu

build_dir=$(cd "$1" && pwd)
for tool in Xvfb openbox xdotool xprop import cpack apt-get dpkg-deb dpkg-query flock localedef man \
    desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package needs root"
    exit 77
fi

work=$(mktemp -d)
pids=""
installed=0
remove_package() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 purge -y -qq plumewick \
        >>"$work/apt.log" 2>&1 || echo "could not remove the plumewick package (see $work/apt.log)"
}
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ $installed = 1 ]; then remove_package; fi
    if [ "${keep:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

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

# --- the package -----------------------------------------------------------
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    fail "cpack (see $work/cpack.log)"
deb=$(ls "$work"/package/plumewick_*.deb)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Package)" = plumewick ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no computed dependencies: $(dpkg-deb -f "$deb" Depends)"
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
fi

# One run at a time on a machine: the package is the machine's, not the run's.
exec 8>/var/lock/plumewick-e2e.lock
flock -w 150 8 || fail "another run of this test holds /var/lock/plumewick-e2e.lock"
# A package already there (installed by hand, or left by a run that was
# killed before its trap ran) is replaced, and removed with ours at the end.
before=$(dpkg-query -W -f='${db:Status-Status} ${Version}' plumewick 2>/dev/null || true)
case $before in
    "" | not-installed*) ;;
    *) echo "NOTE: replacing the plumewick package on this machine ($before); it is removed at the end" ;;
esac

installed=1
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 install -y -qq --no-install-recommends \
    "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install (see $work/apt.log)"

# --- what the package put in place -------------------------------------------
app=/usr/bin/plumewick
etxt=/usr/bin/etxt
share=/usr/share
id=org.plumewick.Plumewick
[ "$(dpkg-query -W -f='${Version}' plumewick)" = "$version" ] || fail "installed version"
[ "$(command -v plumewick)" = "$app" ] || fail "plumewick is not the one in /usr/bin"
[ -x "$etxt" ] || fail "no installed etxt"
[ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon in the hicolor theme"
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop file"
grep -q '^MimeType=application/x-plumewick-etxt;$' "$share/applications/$id.desktop" || fail "desktop file MIME type"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >/dev/null || fail "metainfo"
# shared-mime-info's trigger has rebuilt the system's MIME database.
grep -q 'application/x-plumewick-etxt:\*\.etxt' "$share/mime/globs2" || fail "*.etxt is not mapped"
[ "$(man -w etxt)" = "$share/man/man1/etxt.1.gz" ] || fail "man -w etxt: $(man -w etxt 2>&1)"
MANWIDTH=80 man etxt 2>/dev/null | grep -q -- '--password-file' || fail "man etxt shows no options"
MANWIDTH=80 man plumewick 2>/dev/null | grep -q 'Use a long passphrase' || fail "man plumewick"
# bash-completion loads a command's completion from its folder on first use.
loaded=$(bash -c '. /usr/share/bash-completion/bash_completion && _completion_loader etxt; complete -p etxt' 2>&1)
[ "$loaded" = "complete -F _etxt etxt" ] || fail "bash completion not found for etxt: $loaded"

# --- desktop session -----------------------------------------------------
# Under AddressSanitizer: libxkbcommon-x11 (set up by Qt's xcb platform) calls
# strndup on a keymap name that is not NUL-terminated, which strndup may do as
# it reads at most n bytes; strict_string_checks reports it all the same.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    ASAN_OPTIONS=$(printf '%s' "$ASAN_OPTIONS" | sed 's/strict_string_checks=1/strict_string_checks=0/')
    export ASAN_OPTIONS
fi
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb LANG=C.UTF-8
unset WAYLAND_DISPLAY SESSION_MANAGER LANGUAGE LC_ALL LC_MESSAGES XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME || true
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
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

# --- the languages -----------------------------------------------------------
# The locale is generated into the test's own folder (LOCPATH) rather than the
# system's. Qt's file dialog title comes from Qt's translations, which the
# program installs only together with its own, so the title shows both arrived.
shots="$work/opened.png $work/reopened.png"
mkdir -p "$work/locale"
for case in de_DE:Öffnen fr_FR:Ouvrir es_ES:Abrir; do
    locale=${case%%:*}
    open_title=${case#*:}
    localedef -i "$locale" -f UTF-8 "$work/locale/$locale.UTF-8" >"$work/localedef.log" 2>&1 ||
        fail "localedef $locale (see $work/localedef.log)"
    LOCPATH=$work/locale LANG=$locale.UTF-8 "$app" >"$work/app-$locale.log" 2>&1 &
    session=$!
    pids="$pids $session"
    wait_for '[ "$(active_name)" = Plumewick ]' "the $locale window"
    # The File menu, for whoever looks at the screenshots: click the first
    # menu of the bar, then move one to the right.
    xdotool mousemove --window "$(xdotool getactivewindow)" 20 12 click 1
    sleep 0.3
    xdotool key Right
    sleep 0.3
    import -window root "$work/menu-$locale.png"
    xdotool key Escape Escape
    xdotool key ctrl+o
    wait_for '[ "$(active_name)" = "$open_title" ]' "a file dialog titled $open_title in $locale"
    import -window root "$work/open-$locale.png"
    xdotool key Escape
    wait_for '[ "$(active_name)" = Plumewick ]' "the $locale window again"
    xdotool key ctrl+q
    wait_for '! kill -0 $session' "Quit in $locale"
    wait $session || fail "the $locale session exited with $?"
    shots="$shots $work/menu-$locale.png $work/open-$locale.png"
done

if [ -n "${PLUMEWICK_E2E_SHOTS:-}" ]; then
    mkdir -p "$PLUMEWICK_E2E_SHOTS"
    # shellcheck disable=SC2086
    cp $shots "$PLUMEWICK_E2E_SHOTS/"
fi
echo "PASS"
