#!/usr/bin/env python3
"""Tests of the etxt command, run as a separate process per case.

usage: etxt_tests.py PATH-TO-ETXT CASE
"""

import base64
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

ETXT = sys.argv[1]


def run(*args, stdin=b"", cwd=None):
    return subprocess.run([ETXT, *args], input=stdin, capture_output=True, cwd=cwd, timeout=60,
                          start_new_session=True)  # no controlling terminal: never a prompt


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def only_files(folder, names):
    """The folder holds exactly these files: no temporary file is left behind."""
    present = sorted(os.listdir(folder))
    expect(present == sorted(names), f"files in folder: {present}, expected {sorted(names)}")


TEXTS = [
    b"",
    b"one line, no newline",
    "Grüße € 🔒\r\nline two\n".encode(),
    b"\xef\xbb\xbfstarts with a byte-order mark",
    b"x" * 944,
    b"y" * 945,
    ("Plumewick ✍ text\n" * 150000).encode(),  # about 2.7 MB
]


def case_round_trip_password_file(d):
    write(f"{d}/pw", b"correct horse battery staple\n")
    for i, text in enumerate(TEXTS):
        write(f"{d}/in{i}.txt", text)
        r = run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f{i}.etxt", f"{d}/in{i}.txt")
        expect(r.returncode == 0, f"encrypt {i}: {r.returncode} {r.stderr}")
        expect(r.stdout == b"", "encrypt to a file writes nothing to stdout")
        file = read(f"{d}/f{i}.etxt")
        expect(b"\n" not in file and b" " not in file, "one unbroken line")
        base64.b64decode(file, validate=True)
        if len(text) <= 944:
            expect(len(file) == 4 * -(-(80 + len(text)) // 3), f"file size for {len(text)} bytes")
        r = run("decrypt", "--password-file", f"{d}/pw", "-o", f"{d}/out{i}.txt", f"{d}/f{i}.etxt")
        expect(r.returncode == 0, f"decrypt {i}: {r.returncode} {r.stderr}")
        expect(read(f"{d}/out{i}.txt") == text, f"text {i} changed on the way")
        expect(os.stat(f"{d}/out{i}.txt").st_mode & 0o077 == 0, "decrypted text is private to its owner")
        r = run("check", "--password-file", f"{d}/pw", f"{d}/f{i}.etxt")
        expect(r.returncode == 0 and r.stdout == b"OK\n" and r.stderr == b"", f"check {i}: {r}")
    # Decrypting over an existing file replaces it completely.
    write(f"{d}/existing.txt", b"old content that is longer than the new one " * 10)
    r = run("decrypt", "--password-file", f"{d}/pw", "-o", f"{d}/existing.txt", f"{d}/f1.etxt")
    expect(r.returncode == 0 and read(f"{d}/existing.txt") == TEXTS[1], "existing output replaced")


def case_wrong_password_leaves_nothing(d):
    write(f"{d}/pw", b"right")
    write(f"{d}/bad", b"wrong")
    write(f"{d}/in.txt", b"secret text")
    expect(run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0, "encrypt")
    r = run("decrypt", "--password-file", f"{d}/bad", "-o", f"{d}/out.txt", f"{d}/f.etxt")
    expect(r.returncode == 1, f"exit status {r.returncode}")
    expect(r.stderr == b"etxt: Incorrect password\n", f"stderr {r.stderr!r}")
    expect(r.stdout == b"", "nothing on stdout")
    only_files(d, ["pw", "bad", "in.txt", "f.etxt"])
    # An existing target is left as it was.
    write(f"{d}/out.txt", b"keep me")
    r = run("decrypt", "--password-file", f"{d}/bad", "-o", f"{d}/out.txt", f"{d}/f.etxt")
    expect(r.returncode == 1 and read(f"{d}/out.txt") == b"keep me", "existing output untouched")
    r = run("check", "--password-file", f"{d}/bad", f"{d}/f.etxt")
    expect(r.returncode == 1 and r.stdout == b"", f"check with the wrong password: {r}")


def case_damaged_files(d):
    write(f"{d}/pw", b"pw")
    write(f"{d}/in.txt", b"some text " * 200)
    expect(run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0, "encrypt")
    good = read(f"{d}/f.etxt")
    cases = [
        ("trailing newline", good + b"\n", b"etxt: Failed to decode base64 content\n"),
        ("foreign Base64", base64.b64encode(b"not ours at all"), b"etxt: Invalid file format\n"),
        ("empty", b"", b"etxt: Invalid file format\n"),
        ("ciphertext damaged", good[:800] + (b"A" if good[800:801] != b"A" else b"B") + good[801:],
         b"etxt: Authentication failed\n"),
    ]
    for name, content, message in cases:
        write(f"{d}/damaged.etxt", content)
        r = run("decrypt", "--password-file", f"{d}/pw", "-o", f"{d}/out.txt", f"{d}/damaged.etxt")
        expect(r.returncode == 1, f"{name}: exit status {r.returncode}")
        expect(r.stderr == message, f"{name}: stderr {r.stderr!r}")
        expect(not os.path.exists(f"{d}/out.txt"), f"{name}: output left behind")
    r = run("decrypt", "--password-file", f"{d}/pw", f"{d}/missing.etxt")
    expect(r.returncode == 1 and b"missing.etxt" in r.stderr, f"missing input: {r}")
    write(f"{d}/latin1.txt", b"caf\xe9")
    r = run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/l.etxt", f"{d}/latin1.txt")
    expect(r.returncode == 1 and not os.path.exists(f"{d}/l.etxt"), f"non-UTF-8 input refused: {r}")
    r = run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/nofolder/x.etxt", f"{d}/in.txt")
    expect(r.returncode == 1 and r.stderr.startswith(b"etxt: Cannot create"), f"unwritable target: {r}")


def case_usage(d):
    write(f"{d}/pw", b"pw")
    write(f"{d}/empty", b"")
    write(f"{d}/in.txt", b"text")
    for args in [(), ("frobnicate",), ("encrypt", "--bogus"), ("decrypt", "--password-file", f"{d}/pw"),
                 ("check",), ("encrypt", "-o"), ("encrypt", "--password-file"), ("encrypt", "a", "b"),
                 ("check", "-o", "x", "in"), ("encrypt", "--password-file", f"{d}/empty", f"{d}/in.txt"),
                 ("encrypt", f"{d}/in.txt")]:  # no terminal and no password file
        r = run(*args)
        expect(r.returncode == 2, f"{args}: exit status {r.returncode}")
        expect(r.stderr.startswith(b"etxt: "), f"{args}: stderr {r.stderr!r}")
        expect(r.stdout == b"", f"{args}: stdout {r.stdout!r}")
    only_files(d, ["pw", "empty", "in.txt"])
    r = run("--help")
    expect(r.returncode == 0, "help exits 0")
    for phrase in [b"etxt encrypt", b"etxt decrypt", b"etxt check", b"--password-file", b"trailing newline",
                   b"\"-\"", b"never taken from the command line or the environment", b"renamed",
                   b"1  wrong password", b"2  usage"]:
        expect(phrase in r.stdout, f"help mentions {phrase!r}")


def case_stdin_stdout(d):
    write(f"{d}/pw", b"pw")
    text = "piped text ✓\n".encode() * 1000
    r = run("encrypt", "--password-file", f"{d}/pw", stdin=text)
    expect(r.returncode == 0 and r.stdout, f"encrypt from stdin: {r.stderr}")
    sealed = r.stdout
    r = run("decrypt", "--password-file", f"{d}/pw", "-", stdin=sealed)
    expect(r.returncode == 0 and r.stdout == text, "decrypt from stdin to stdout")
    r = run("encrypt", "--password-file", f"{d}/pw", "-o", "-", "-", stdin=b"")
    expect(r.returncode == 0 and len(r.stdout) == 108, "empty text through explicit dashes")
    r = run("check", "--password-file", f"{d}/pw", "-", stdin=sealed)
    expect(r.returncode == 0 and r.stdout == b"OK\n", "check from stdin")
    # The password from standard input, the file named.
    write(f"{d}/f.etxt", sealed)
    r = run("decrypt", "--password-file", "-", f"{d}/f.etxt", stdin=b"pw\n")
    expect(r.returncode == 0 and r.stdout == text, "password from stdin")


def case_password_file_newline(d):
    # Exactly one trailing newline is dropped; a second one belongs to the password.
    write(f"{d}/in.txt", b"text")
    write(f"{d}/one", b"pw\n")
    write(f"{d}/bare", b"pw")
    write(f"{d}/two", b"pw\n\n")
    write(f"{d}/crlf", b"pw\r\n")
    expect(run("encrypt", "--password-file", f"{d}/one", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0, "encrypt")
    for name, status in [("one", 0), ("bare", 0), ("two", 1), ("crlf", 1)]:
        r = run("check", "--password-file", f"{d}/{name}", f"{d}/f.etxt")
        expect(r.returncode == status, f"password file {name}: exit status {r.returncode}")


class Terminal:
    """etxt on a pseudo-terminal, so that /dev/tty is the terminal we type on."""

    def __init__(self, *args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(ETXT, [ETXT, *args])
        self.seen = b""

    def read_until(self, marker, timeout=20):
        deadline = time.monotonic() + timeout
        while marker not in self.seen:
            left = deadline - time.monotonic()
            expect(left > 0, f"no {marker!r} in {self.seen!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 1024)
                except OSError:
                    chunk = b""
                expect(chunk, f"terminal closed before {marker!r}; saw {self.seen!r}")
                self.seen += chunk

    def type(self, text):
        os.write(self.fd, text)

    def finish(self):
        while True:
            try:
                ready, _, _ = select.select([self.fd], [], [], 20)
                chunk = os.read(self.fd, 1024) if ready else b""
            except OSError:
                chunk = b""
            if not chunk:
                break
            self.seen += chunk
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


def case_terminal_prompt(d):
    write(f"{d}/in.txt", b"typed on a terminal")
    t = Terminal("encrypt", "-o", f"{d}/f.etxt", f"{d}/in.txt")
    t.read_until(b"Password: ")
    t.type(b"s3cret phrase\n")
    t.read_until(b"Repeat password: ")
    t.type(b"s3cret phrase\n")
    status = t.finish()
    expect(status == 0, f"encrypt on the terminal: {status}, {t.seen!r}")
    expect(b"s3cret" not in t.seen, "the password was echoed")
    write(f"{d}/pw", b"s3cret phrase")
    r = run("decrypt", "--password-file", f"{d}/pw", f"{d}/f.etxt")
    expect(r.returncode == 0 and r.stdout == b"typed on a terminal", "the typed password sealed the file")

    t = Terminal("decrypt", f"{d}/f.etxt")
    t.read_until(b"Password: ")
    t.type(b"s3cret phrase\n")
    status = t.finish()
    expect(status == 0 and b"Repeat" not in t.seen, "decrypt asks once")
    expect(b"typed on a terminal" in t.seen and b"s3cret" not in t.seen, f"decrypt output {t.seen!r}")

    t = Terminal("check", f"{d}/f.etxt")
    t.read_until(b"Password: ")
    t.type(b"not it\n")
    expect(t.finish() == 1 and b"Incorrect password" in t.seen, "wrong password typed")


def case_terminal_mismatch(d):
    write(f"{d}/in.txt", b"text")
    t = Terminal("encrypt", "-o", f"{d}/f.etxt", f"{d}/in.txt")
    t.read_until(b"Password: ")
    t.type(b"first\n")
    t.read_until(b"Repeat password: ")
    t.type(b"second\n")
    status = t.finish()
    expect(status == 2, f"exit status {status}")
    expect(b"Passwords do not match" in t.seen, f"message: {t.seen!r}")
    only_files(d, ["in.txt"])


def main():
    case = globals()["case_" + sys.argv[2]]
    with tempfile.TemporaryDirectory() as d:
        case(d)
    print("passed")


if __name__ == "__main__":
    main()
