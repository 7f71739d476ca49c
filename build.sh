#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# One entry point for people and CI.
#   ./build.sh run               install dependencies, build, start Plumewick
#   ./build.sh test              install dependencies, build with warnings as errors, run every test
#   ./build.sh test --sanitize   the same in a separate build with ASan and UBSan
#   ./build.sh package           a Release build in build-package/ and its .deb (cpack -G DEB),
#                                checked by lintian where it is installed
set -eu

cd "$(dirname "$0")"
command=${1:-}
[ $# -gt 0 ] && shift

sanitize=OFF
build_dir=build
for arg in "$@"; do
    case $arg in
        --sanitize) sanitize=ON; build_dir=build-sanitize ;;
        *) echo "unknown option: $arg" >&2; exit 2 ;;
    esac
done

jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {
    ./scripts/install-deps.sh
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPLUMEWICK_WERROR=ON -DPLUMEWICK_SANITIZE="$sanitize" "$@"
    cmake --build "$build_dir" -j "$jobs"
}

case $command in
    run)
        configure_and_build
        exec "$build_dir/src/app/plumewick"
        ;;
    test)
        configure_and_build
        if [ "$sanitize" = ON ]; then
            # Qt's own allocations are not ours to fix; leaks are checked in the
            # format layer's tests, which hold no Qt objects.
            export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
            export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        fi
        export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
        # Every test gets a timeout, so that a hang fails fast; a test that
        # needs longer sets its own TIMEOUT property.
        ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 120
        ;;
    package)
        build_dir=build-package
        # Debian's hardening flags, as a package built by dpkg-buildpackage gets them.
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
        export CXXFLAGS LDFLAGS
        configure_and_build -DCMAKE_BUILD_TYPE=Release -DPLUMEWICK_TESTS=OFF -DPLUMEWICK_BENCH=OFF
        (cd "$build_dir" && cpack -G DEB)
        deb=$(ls "$build_dir"/plumewick_*.deb)
        if command -v lintian >/dev/null 2>&1; then
            lintian --fail-on error --info "$deb"
        fi
        echo "built $deb"
        ;;
    *)
        echo "usage: ./build.sh run | test [--sanitize] | package" >&2
        exit 2
        ;;
esac
