#!/bin/sh
# Compares `etxt encrypt/decrypt` on a 64 MiB text with gpg and openssl doing
# the same job (password-based encryption to ASCII armour / Base64), all in one
# hyperfine run. Passwords come from files for all three.
#   bench/format/compare-cli.sh [BUILD_DIR]      (default: build)
set -eu
build=${1:-build}
etxt=$(cd "$build" && pwd)/src/etxt/etxt
[ -x "$etxt" ] || { echo "no etxt in $build; build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'a benchmark passphrase of decent length\n' > pw
# 64 MiB of text with some multi-byte characters.
python3 -c "
import random
random.seed(1)
words = ['the ', 'editor ', 'keeps ', 'Grüße ', 'naïve ', '€ ', '\n', 'markdown ']
out = []
size = 0
while size < 64 << 20:
    w = random.choice(words); out.append(w); size += len(w.encode())
open('text.txt', 'wb').write(''.join(out).encode()[:64 << 20].decode('utf-8', 'ignore').encode())
"
export GNUPGHOME="$work/gnupg"; mkdir -m 700 "$GNUPGHOME"
"$etxt" encrypt --password-file pw -o text.etxt text.txt
gpg --batch --yes --quiet --pinentry-mode loopback --passphrase-file pw --symmetric --armor -o text.gpg text.txt
openssl enc -aes-256-ctr -pbkdf2 -iter 1 -a -A -pass file:pw -in text.txt -out text.ossl
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-markdown compare-cli.md \
    -n "etxt encrypt" "$etxt encrypt --password-file pw -o out.etxt text.txt" \
    -n "gpg --symmetric --armor" "gpg --batch --yes --quiet --pinentry-mode loopback --passphrase-file pw --symmetric --armor -o out.gpg text.txt" \
    -n "openssl enc -aes-256-ctr -a -A" "openssl enc -aes-256-ctr -pbkdf2 -iter 1 -a -A -pass file:pw -in text.txt -out out.ossl" \
    -n "etxt decrypt" "$etxt decrypt --password-file pw -o out.txt text.etxt" \
    -n "gpg --decrypt" "gpg --batch --yes --quiet --pinentry-mode loopback --passphrase-file pw --decrypt -o out2.txt text.gpg" \
    -n "openssl enc -d" "openssl enc -d -aes-256-ctr -pbkdf2 -iter 1 -a -A -pass file:pw -in text.ossl -out out3.txt"
cat compare-cli.md
