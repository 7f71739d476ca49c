#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Counts the copies of a document's text and of its password left in the
memory of a window that showed it, before and after the window locked.

Run by hand; it is no test (the counts depend on the allocator and on Qt):

    tests/window/lock-residue-scan.py build [--kib N] [--in-preview | --no-preview] [--perturb]

The probe also tells how long locking and unlocking took. It writes an .etxt file with build/src/etxt/etxt, starts
build/tests/window/LockResidueProbe on it, and at each stage the probe
reaches (open; locked, in the editor or with --in-preview in the preview;
unlocked again) counts markers unique to this run: one at the start of the text,
one in its middle (a freed buffer may lose its inner pages and keep its
first), and one that is the middle of the password, in UTF-16 and in UTF-8 (the scan of tests/views/text-residue-scan.py). --perturb runs the
probe with glibc's free-time wiping (MALLOC_PERTURB_), which overwrites what
is freed: copies that stay then are held, not merely left in freed memory.
"""

import argparse
import importlib.util
import os
import secrets
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def text_residue_scan():
    path = os.path.join(HERE, "..", "views", "text-residue-scan.py")
    spec = importlib.util.spec_from_file_location("text_residue_scan", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.scan


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder (build or build-sanitize)")
    parser.add_argument("--kib", type=int, default=256, help="size of the text in KiB (default 256)")
    parser.add_argument("--in-preview", action="store_true", help="lock while the preview is shown")
    parser.add_argument("--no-preview", action="store_true", help="never show the preview (large texts)")
    parser.add_argument("--perturb", action="store_true", help="run the probe with MALLOC_PERTURB_=165")
    args = parser.parse_args()
    scan = text_residue_scan()

    etxt = os.path.join(args.build, "src", "etxt", "etxt")
    probe = os.path.join(args.build, "tests", "window", "LockResidueProbe")
    marker = "residue-" + secrets.token_hex(12)
    middle = "middle-" + secrets.token_hex(12)
    password_marker = "pw" + secrets.token_hex(10)
    password = "a long passphrase " + password_marker + " of the note"
    filler = "A paragraph of an ordinary private note, with nothing special in it.\n\n"
    half = filler * (args.kib * 512 // len(filler))
    text = "# Notes\n\n" + marker + "\n" + half + middle + "\n\n" + half

    with tempfile.TemporaryDirectory() as folder:
        password_file = os.path.join(folder, "password")
        with open(password_file, "w") as f:
            f.write(password + "\n")
        path = os.path.join(folder, "note.etxt")
        subprocess.run([etxt, "encrypt", "--password-file", password_file, "-o", path, "-"],
                       input=text.encode(), check=True, timeout=60)
        os.remove(password_file)
        del text

        needles = {
            "text UTF-16": marker.encode("utf-16-le"),
            "text UTF-8": marker.encode("utf-8"),
            "middle UTF-16": middle.encode("utf-16-le"),
            "password UTF-16": password_marker.encode("utf-16-le"),
            "password UTF-8": password_marker.encode("utf-8"),
        }
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        if args.perturb:
            env["MALLOC_PERTURB_"] = "165"
        command = [probe, *(["--in-preview"] if args.in_preview else []),
                   *(["--no-preview"] if args.no_preview else []), path]
        with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env=env) as child:
            child.stdin.write(password + "\n")
            child.stdin.flush()
            for _ in range(3):
                stage = child.stdout.readline().strip()
                if not stage:
                    sys.exit("the probe ended early")
                counts = scan(child.pid, needles)
                print(f"{stage:8} " + "  ".join(f"{name} {count}" for name, count in counts.items()))
                # After "locked" the probe unlocks with the password typed again.
                child.stdin.write((password if stage == "locked" else "") + "\n")
                child.stdin.flush()
            child.wait(timeout=60)


if __name__ == "__main__":
    main()
