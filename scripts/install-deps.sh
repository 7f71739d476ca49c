#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian 12 package that building, running, testing, fuzzing and
# benchmarking Plumewick needs. Safe to run again: when everything is already in
# place it only asks dpkg and returns.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config git python3
qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libqt6svg6 qt6-l10n-tools
libgl-dev
strace
libssl-dev openssl zlib1g-dev
libcmark-gfm-dev libcmark-gfm-extensions-dev
libzxcvbn-dev libx11-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
clang-14 libclang-rt-14-dev
xvfb xauth x11-utils xdotool openbox imagemagick fonts-dejavu-core
dbus
hyperfine gnupg
desktop-file-utils appstream shared-mime-info
qt6-tools-dev qt6-tools-dev-tools qt6-translations-l10n locales dpkg-dev file lintian man-db bash-completion
"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing="$missing $p"
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Another install may hold dpkg's lock for a while (a second build at the same time).
lock_wait="-o DPkg::Lock::Timeout=600"
# shellcheck disable=SC2086
$SUDO apt-get $lock_wait update -qq
# shellcheck disable=SC2086
$SUDO apt-get $lock_wait install -y -qq --no-install-recommends $missing
