#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Compares `etxt encrypt` and `etxt decrypt -o` with openssl and gpg doing the
# same job (password-based encryption to Base64 / ASCII armour), each followed
# by `sync` of its output, since etxt makes its file durable; and with `cp` +
# `sync` of the same input, the floor for any tool that reads and writes it.
# Times come from hyperfine (median and min of RUNS runs, commands in turn),
# peak memory from /usr/bin/time (one run each). Public tools only.
#
#   bench/format/compare-cli.sh [BUILD_DIR]      (default: build)
#   SIZES="64 512" RUNS=5 bench/format/compare-cli.sh build
set -eu
build=${1:-build}
etxt=$(cd "$build" && pwd)/src/etxt/etxt
[ -x "$etxt" ] || { echo "no etxt in $build; build first" >&2; exit 2; }
for tool in hyperfine gpg openssl python3 /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'a benchmark passphrase of decent length\n' > pw
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg_args="--batch --yes --quiet --pinentry-mode loopback --passphrase-file pw"
ossl_args="-aes-256-ctr -pbkdf2 -iter 1 -a -A -pass file:pw"

# Text with some multi-byte characters, valid UTF-8 throughout.
make_text() {
    python3 - "$1" <<'EOF'
import random, sys
random.seed(1)
size = int(sys.argv[1]) << 20
words = ['the ', 'editor ', 'keeps ', 'Grüße ', 'naïve ', '€ ', '\n', 'markdown ']
chunk = ''.join(random.choice(words) for _ in range(200000)).encode()
with open('text.txt', 'wb') as out:
    written = 0
    while written < size:
        piece = chunk[:size - written].decode('utf-8', 'ignore').encode()
        out.write(piece)
        written += len(piece)
        if len(piece) < len(chunk):
            break
EOF
}

# Name, then command, for each tool in each direction.
encrypt_commands() {
    cat <<EOF
etxt|$etxt encrypt --password-file pw -o out.etxt text.txt
openssl enc + sync|openssl enc $ossl_args -in text.txt -out out.ossl && sync out.ossl
gpg --compress-algo none + sync|gpg $gpg_args --symmetric --armor --compress-algo none -o out.gpg text.txt && sync out.gpg
gpg (default compression) + sync|gpg $gpg_args --symmetric --armor -o outz.gpg text.txt && sync outz.gpg
cp + sync|cp text.txt out.txt && sync out.txt
EOF
}
decrypt_commands() {
    cat <<EOF
etxt|$etxt decrypt --password-file pw -o back.txt text.etxt
openssl enc + sync|openssl enc -d $ossl_args -in text.ossl -out back.ossl && sync back.ossl
gpg --compress-algo none + sync|gpg $gpg_args --decrypt -o back.gpg text.gpg && sync back.gpg
gpg (default compression) + sync|gpg $gpg_args --decrypt -o backz.gpg textz.gpg && sync backz.gpg
cp + sync|cp text.etxt copy.etxt && sync copy.etxt
EOF
}

measure() { # direction
    list=$("${1}_commands")
    set --
    while IFS='|' read -r name command; do
        set -- "$@" -n "$name" "$command"
    done <<EOF
$list
EOF
    hyperfine --style none --warmup 1 --runs "${RUNS:-5}" --export-json "$direction.json" "$@" > /dev/null
    echo "$list" | while IFS='|' read -r name command; do
        /usr/bin/time -f '%M' -o rss sh -c "$command"
        printf '%s|%s\n' "$name" "$(cat rss)"
    done > "$direction.rss"
}

for size in ${SIZES:-64 512}; do
    make_text "$size"
    "$etxt" encrypt --password-file pw -o text.etxt text.txt
    openssl enc $ossl_args -in text.txt -out text.ossl
    gpg $gpg_args --symmetric --armor --compress-algo none -o text.gpg text.txt
    gpg $gpg_args --symmetric --armor -o textz.gpg text.txt
    for direction in encrypt decrypt; do
        measure "$direction"
    done
    python3 - "$size" <<'EOF'
import json, sys
size = sys.argv[1]
print(f"\n{size} MiB of text; seconds, median (min) of the runs; peak resident memory of one run")
print("| command | encrypt | memory | decrypt | memory |")
print("|---|---|---|---|---|")
rows = {}
for direction in ("encrypt", "decrypt"):
    results = json.load(open(f"{direction}.json"))["results"]
    rss = dict(line.rstrip("\n").split("|") for line in open(f"{direction}.rss"))
    for r in results:
        name = r["command"]
        rows.setdefault(name, {})[direction] = (r["median"], r["min"], int(rss[name]) / 1024)
for name, d in rows.items():
    cells = [f"{d[k][0]:.3f} ({d[k][1]:.3f}) | {d[k][2]:.1f} MiB" for k in ("encrypt", "decrypt")]
    print(f"| {name} | {cells[0]} | {cells[1]} |")
EOF
    rm -f text.* out* back* copy.etxt
done
