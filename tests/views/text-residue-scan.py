#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Counts the copies of a document's text left in the memory of a process that
showed it, after it was replaced by another document and after it was closed.

Run by hand; it is no test (the counts depend on the allocator and on Qt):

    tests/views/text-residue-scan.py build [--kib N]

It writes two .etxt files with build/src/etxt/etxt, starts
build/tests/views/TextResidueProbe on them, and at each stage the probe reaches
(open, replaced, closed) reads /proc/PID/maps and /proc/PID/mem and counts a
marker unique to this run in UTF-16 and in UTF-8. The marker sits once in the
first text, so each hit is one copy of (a part of) that text.
"""

import argparse
import os
import re
import secrets
import subprocess
import sys
import tempfile


def scan(pid, needles):
    counts = {name: 0 for name in needles}
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            path = fields[5] if len(fields) > 5 else ""
            # Only private writable memory can hold text; the vsyscall page cannot be read.
            if "r" not in fields[1] or "w" not in fields[1] or path.startswith("[v"):
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except (OSError, ValueError, OverflowError):
                continue
            for name, needle in needles.items():
                counts[name] += data.count(needle)
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder (build or build-sanitize)")
    parser.add_argument("--kib", type=int, default=256, help="size of the first text in KiB (default 256)")
    args = parser.parse_args()

    etxt = os.path.join(args.build, "src", "etxt", "etxt")
    probe = os.path.join(args.build, "tests", "views", "TextResidueProbe")
    marker = "residue-" + secrets.token_hex(12)
    filler = "A paragraph of an ordinary private note, with nothing special in it.\n\n"
    first = "# Notes\n\n" + marker + "\n" + filler * (args.kib * 1024 // len(filler))
    second = "# Another document\n\nNothing of the first one.\n"

    with tempfile.TemporaryDirectory() as folder:
        password_file = os.path.join(folder, "password")
        with open(password_file, "w") as f:
            f.write("residue scan password\n")
        paths = []
        for name, text in (("first.etxt", first), ("second.etxt", second)):
            path = os.path.join(folder, name)
            subprocess.run([etxt, "encrypt", "--password-file", password_file, "-o", path, "-"],
                           input=text.encode(), check=True, timeout=60)
            paths.append(path)
        del first

        needles = {"UTF-16": marker.encode("utf-16-le"), "UTF-8": marker.encode("utf-8")}
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        with subprocess.Popen([probe, *paths], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env=env) as child:
            child.stdin.write("residue scan password\n")
            child.stdin.flush()
            for _ in range(3):
                stage = child.stdout.readline().strip()
                if not stage:
                    sys.exit("the probe ended early")
                counts = scan(child.pid, needles)
                print(f"{stage:9} " + "  ".join(f"{name} {count}" for name, count in counts.items()))
                child.stdin.write("\n")
                child.stdin.flush()
            child.wait(timeout=60)


if __name__ == "__main__":
    main()
