#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Tests of the etxt command, run as a separate process per case.

usage: etxt_tests.py PATH-TO-ETXT CASE

Every child gets a timeout: a hang fails the case instead of holding up the run.
"""

import base64
import fcntl
import os
import re
import resource
import select
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time

ETXT = sys.argv[1]
CHILD_TIMEOUT = 60


def run(*args, stdin=b"", cwd=None, stdout=subprocess.PIPE, preexec_fn=None, env=None):
    return subprocess.run([ETXT, *args], input=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                          timeout=CHILD_TIMEOUT, preexec_fn=preexec_fn, env=env,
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


def until(condition, what, timeout=20):
    """Polls condition until it holds; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        expect(time.monotonic() < deadline, f"timed out waiting for {what}")
        select.select([], [], [], 0.002)


def sanitized():
    with open(ETXT, "rb") as f:
        return b"__asan_init" in f.read()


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
        ("bad character at the very end", good[:-1] + b"*", b"etxt: Failed to decode base64 content\n"),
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
    expect(r.stderr == b"etxt: the input is not UTF-8 text\n", f"non-UTF-8 message: {r.stderr!r}")
    r = run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/nofolder/x.etxt", f"{d}/in.txt")
    expect(r.returncode == 1 and r.stderr.startswith(b"etxt: Cannot create"), f"unwritable target: {r}")


def case_damaged_tag_releases_nothing(d):
    # No text reaches a file or standard output unless the tag verifies, at any
    # size: stored as is, around the compression threshold, and several MiB.
    write(f"{d}/pw", b"pw")
    for length in [0, 5, 943, 944, 945, 946, 3000, (5 << 20) + 1]:
        text = (b"secret line\n" * (length // 12 + 1))[:length]
        write(f"{d}/in.txt", text)
        expect(run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0,
               f"encrypt {length}")
        good = read(f"{d}/f.etxt")
        # The tag is the last 16 bytes of the sealed document, encoded in the
        # last characters of the file; its first character before the padding changes it.
        position = len(good.rstrip(b"=")) - 3
        for name, damaged in [("tag", good[:position] + (b"B" if good[position:position + 1] == b"A" else b"A")
                               + good[position + 1:]),
                              ("cut short", good[:-4])]:
            write(f"{d}/damaged.etxt", damaged)
            for target in [["-o", f"{d}/out.txt"], []]:
                r = run("decrypt", "--password-file", f"{d}/pw", *target, f"{d}/damaged.etxt")
                expect(r.returncode == 1, f"{length}, {name}, {target}: exit status {r.returncode} {r.stderr!r}")
                expect(r.stdout == b"", f"{length}, {name}: text released on stdout")
                only_files(d, ["pw", "in.txt", "f.etxt", "damaged.etxt"])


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
                   b"1  wrong password", b"2  usage", b"68,719,476,704 bytes", b"91,632,959,668 bytes",
                   b"at most 1 GiB", b"at most 4096 bytes long", b"mode 0600", b"kill -9", b"symbolic link"]:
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


def case_pipes_and_fifos(d):
    # Input from a FIFO, as <(...) gives it, and output to one, which decrypt
    # treats as a stream: the text is held until the tag has verified.
    write(f"{d}/pw", b"pw")
    text = ("through a FIFO ✓\n" * 200000).encode()
    os.mkfifo(f"{d}/in.fifo")
    p = subprocess.Popen([ETXT, "encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f.etxt", f"{d}/in.fifo"],
                         stderr=subprocess.PIPE, start_new_session=True)
    with open(f"{d}/in.fifo", "wb") as fifo:
        fifo.write(text)
    _, err = p.communicate(timeout=CHILD_TIMEOUT)
    expect(p.returncode == 0, f"encrypt from a FIFO: {err!r}")
    r = run("decrypt", "--password-file", f"{d}/pw", f"{d}/f.etxt")
    expect(r.returncode == 0 and r.stdout == text, "what came through the FIFO was sealed")
    good = read(f"{d}/f.etxt")
    for name, file, status in [("intact", good, 0), ("damaged", good[:-8] + b"AAAAAAAA", 1)]:
        write(f"{d}/g.etxt", file)
        os.mkfifo(f"{d}/out.fifo")
        p = subprocess.Popen([ETXT, "decrypt", "--password-file", f"{d}/pw", "-o", f"{d}/out.fifo", f"{d}/g.etxt"],
                             stderr=subprocess.PIPE, start_new_session=True)
        with open(f"{d}/out.fifo", "rb") as fifo:
            received = fifo.read()
        _, err = p.communicate(timeout=CHILD_TIMEOUT)
        expect(p.returncode == status, f"{name}: exit status {p.returncode} {err!r}")
        expect(received == (text if status == 0 else b""), f"{name}: {len(received)} bytes through the FIFO")
        os.unlink(f"{d}/out.fifo")


def case_password_files(d):
    write(f"{d}/in.txt", b"text")
    write(f"{d}/one", b"pw\n")
    expect(run("encrypt", "--password-file", f"{d}/one", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0, "encrypt")
    # Exactly one line end, "\n" or "\r\n", is dropped; anything else belongs to the password.
    cases = [("bare", b"pw", 0), ("crlf", b"pw\r\n", 0), ("two newlines", b"pw\n\n", 1), ("lone cr", b"pw\r", 1),
             ("crlf twice", b"pw\r\n\r\n", 1)]
    for name, content, status in cases:
        write(f"{d}/p", content)
        r = run("check", "--password-file", f"{d}/p", f"{d}/f.etxt")
        expect(r.returncode == status, f"password file {name}: exit status {r.returncode} {r.stderr!r}")
    # What a password file may hold, for sealing and for opening.
    refusals = [
        ("4096 bytes", b"k" * 4096, None, None),
        ("4096 bytes and a newline", b"k" * 4096 + b"\n", None, None),
        ("4097 bytes", b"k" * 4097, b"more than 4096 bytes", b"more than 4096 bytes"),
        ("4097 bytes with a line end", b"k" * 4097 + b"\r\n", b"more than 4096 bytes", b"more than 4096 bytes"),
        ("a megabyte", b"k" * (1 << 20), b"more than 4096 bytes", b"more than 4096 bytes"),
        ("a NUL byte", b"p\x00w", b"NUL byte", b"NUL byte"),
        ("not UTF-8", b"caf\xe9", b"not UTF-8", None),
    ]
    for name, content, sealing, opening in refusals:
        write(f"{d}/p", content)
        r = run("encrypt", "--password-file", f"{d}/p", "-o", f"{d}/g.etxt", f"{d}/in.txt")
        if sealing is None:
            expect(r.returncode == 0, f"{name}: refused for encrypt: {r.stderr!r}")
        else:
            expect(r.returncode == 2 and sealing in r.stderr, f"{name}, encrypt: {r.returncode} {r.stderr!r}")
            expect(not os.path.exists(f"{d}/g.etxt"), f"{name}: output written")
        r = run("check", "--password-file", f"{d}/p", f"{d}/f.etxt")
        if opening is None:  # taken, and found wrong
            expect(r.stderr == b"etxt: Incorrect password\n", f"{name}, check: {r.stderr!r}")
        else:
            expect(r.returncode == 2 and opening in r.stderr, f"{name}, check: {r.returncode} {r.stderr!r}")
        if os.path.exists(f"{d}/g.etxt"):
            os.unlink(f"{d}/g.etxt")
    # A password file that is an endless stream is refused after 4097 bytes.
    r = subprocess.run(["sh", "-c", f'yes | exec "{ETXT}" check --password-file - "{d}/f.etxt"'],
                       capture_output=True, timeout=CHILD_TIMEOUT)
    expect(r.returncode == 2 and b"more than 4096 bytes" in r.stderr, f"endless password file: {r!r}")


def case_check_cannot_write_verdict(d):
    write(f"{d}/pw", b"pw")
    write(f"{d}/in.txt", b"text")
    expect(run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0, "encrypt")
    with open("/dev/full", "wb") as full:
        r = run("check", "--password-file", f"{d}/pw", f"{d}/f.etxt", stdout=full)
        expect(r.returncode == 1 and b"Cannot write" in r.stderr, f"check to /dev/full: {r.returncode} {r.stderr!r}")
        r = run("decrypt", "--password-file", f"{d}/pw", f"{d}/f.etxt", stdout=full)
        expect(r.returncode == 1 and b"Cannot write" in r.stderr, f"decrypt to /dev/full: {r.returncode}")


def case_file_modes_and_links(d):
    write(f"{d}/pw", b"pw")
    write(f"{d}/in.txt", b"text")
    old_umask = os.umask(0o022)
    try:
        for command, source in [("encrypt", "in.txt"), ("decrypt", "f.etxt")]:
            if command == "decrypt":
                expect(run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0,
                       "encrypt")
            # New files are private, whatever the umask would allow.
            r = run(command, "--password-file", f"{d}/pw", "-o", f"{d}/new", f"{d}/{source}")
            expect(r.returncode == 0, f"{command}: {r.stderr!r}")
            expect(stat.S_IMODE(os.stat(f"{d}/new").st_mode) == 0o600, f"{command}: new file mode")
            # A replaced file keeps its mode, and as root its owner and group.
            write(f"{d}/existing", b"old")
            os.chmod(f"{d}/existing", 0o640)
            if os.geteuid() == 0:
                os.chown(f"{d}/existing", 1234, 5678)
            r = run(command, "--password-file", f"{d}/pw", "-o", f"{d}/existing", f"{d}/{source}")
            expect(r.returncode == 0, f"{command} over an existing file: {r.stderr!r}")
            info = os.stat(f"{d}/existing")
            expect(stat.S_IMODE(info.st_mode) == 0o640, f"{command}: mode became {oct(info.st_mode)}")
            if os.geteuid() == 0:
                expect((info.st_uid, info.st_gid) == (1234, 5678), f"{command}: owner {info.st_uid}:{info.st_gid}")
            # New content never inherits a set-id bit.
            os.chmod(f"{d}/existing", 0o4750)
            r = run(command, "--password-file", f"{d}/pw", "-o", f"{d}/existing", f"{d}/{source}")
            expect(r.returncode == 0, f"{command} over a set-id file: {r.stderr!r}")
            mode = stat.S_IMODE(os.stat(f"{d}/existing").st_mode)
            expect(mode == 0o750, f"{command}: a set-id file's mode became {oct(mode)}")
            # A link the user chose is followed: its target is replaced, the link stays.
            write(f"{d}/target", b"old")
            os.symlink("target", f"{d}/link")
            os.symlink("later", f"{d}/dangling")
            for link, target in [("link", "target"), ("dangling", "later")]:
                r = run(command, "--password-file", f"{d}/pw", "-o", f"{d}/{link}", f"{d}/{source}")
                expect(r.returncode == 0, f"{command} -o {link}: {r.stderr!r}")
                expect(os.path.islink(f"{d}/{link}"), f"{command}: the link {link} was replaced")
                expect(read(f"{d}/{target}") != b"old" and os.path.getsize(f"{d}/{target}") > 0,
                       f"{command}: {target} not written")
            for name in ["new", "existing", "target", "link", "dangling", "later"]:
                os.unlink(f"{d}/{name}")
    finally:
        os.umask(old_umask)


def case_durable_rename(d):
    # The file is flushed before it takes the name, and the folder after it.
    write(f"{d}/pw", b"pw")
    write(f"{d}/in.txt", b"text")
    for existing in [False, True]:
        if existing:
            write(f"{d}/out.etxt", b"old")
        trace = f"{d}/trace"
        r = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=fsync,fdatasync,linkat,rename,renameat,renameat2",
                            ETXT, "encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/out.etxt", f"{d}/in.txt"],
                           capture_output=True, timeout=CHILD_TIMEOUT, start_new_session=True)
        expect(r.returncode == 0, f"encrypt under strace: {r.stderr!r}")
        calls = [line.split("(")[0].split()[-1] for line in read(trace).decode().splitlines()
                 if "(" in line and "resumed" not in line]
        os.unlink(trace)
        names = [c for c in calls if c in ("linkat", "rename", "renameat", "renameat2")]
        expect(names, f"no link or rename: {calls}")
        first_name = calls.index(names[0])
        last_name = calls.index(names[-1])
        expect(any(c in ("fsync", "fdatasync") for c in calls[:first_name]), f"no flush before the name: {calls}")
        expect(any(c == "fsync" for c in calls[last_name + 1:]), f"the folder is not flushed: {calls}")
        only_files(d, ["pw", "in.txt", "out.etxt"])


def start_in_background(args, fifo_name, feed):
    """Starts etxt reading from a FIFO; feeds it `feed` bytes and leaves it waiting for more."""
    p = subprocess.Popen([ETXT, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    fifo = open(fifo_name, "wb")
    fifo.write(feed)
    fifo.flush()
    return p, fifo


def output_descriptor(pid, folder):
    """The descriptor etxt writes its output through, once it has written some of it."""
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith(folder + "/") and not target.endswith(".fifo") and not target.endswith("/pw"):
            with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                if int(re.search(r"pos:\s+(\d+)", info.read()).group(1)) > 0:
                    return target
    return None


def case_interrupted_leaves_nothing(d):
    # etxt killed while it writes: kill -9 and the signals that end it leave
    # neither a temporary file nor a changed target behind.
    write(f"{d}/pw", b"pw")
    text = ("interrupted plaintext\n" * 400000).encode()  # 8.8 MB
    write(f"{d}/in.txt", text)
    expect(run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0, "encrypt")
    sealed = read(f"{d}/f.etxt")
    os.mkfifo(f"{d}/in.fifo")
    for command, source in [("decrypt", sealed), ("encrypt", text)]:
        for existing in [False, True]:
            for sig in [signal.SIGKILL, signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
                if existing:
                    write(f"{d}/out", b"the old content")
                p, fifo = start_in_background([command, "--password-file", f"{d}/pw", "-o", f"{d}/out", f"{d}/in.fifo"],
                                              f"{d}/in.fifo", source[:len(source) // 2])
                try:
                    until(lambda: output_descriptor(p.pid, d) is not None or p.poll() is not None,
                          f"{command} to write its output")
                    if p.poll() is not None:
                        raise AssertionError(f"{command} ended early: {p.stderr.read()!r}")
                    target = output_descriptor(p.pid, d)
                    expect(target.endswith("(deleted)"), f"the output is not an unnamed file: {target}")
                    os.kill(p.pid, sig)
                    p.wait(timeout=CHILD_TIMEOUT)
                finally:
                    try:
                        fifo.close()
                    except BrokenPipeError:
                        pass
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    p.stderr.close()
                expect(p.returncode == -sig, f"{command}, {sig.name}: ended with {p.returncode}")
                expected = ["pw", "in.txt", "f.etxt", "in.fifo"] + (["out"] if existing else [])
                only_files(d, expected)
                if existing:
                    expect(read(f"{d}/out") == b"the old content", f"{command}, {sig.name}: target changed")
                    os.unlink(f"{d}/out")


def case_out_of_memory(d):
    # An allocation that fails ends as an error with exit status 1, never as
    # an abort, a core file or a hang. Decrypting to standard output holds the
    # text, which is what runs out here.
    write(f"{d}/pw", b"pw")
    write(f"{d}/in.txt", b"m" * (16 << 20))
    expect(run("encrypt", "--password-file", f"{d}/pw", "-o", f"{d}/f.etxt", f"{d}/in.txt").returncode == 0, "encrypt")
    env = dict(os.environ)
    preexec = None
    if sanitized():
        # AddressSanitizer reserves terabytes of address space, so a limit on it
        # cannot be used; its allocator refuses large allocations instead.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1:max_allocation_size_mb=8"
    else:
        def preexec():
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            resource.setrlimit(resource.RLIMIT_AS, (16 << 20, 16 << 20))
    r = run("decrypt", "--password-file", f"{d}/pw", f"{d}/f.etxt", cwd=d, preexec_fn=preexec, env=env)
    expect(r.returncode == 1, f"exit status {r.returncode}, stderr {r.stderr!r}")
    # The sanitizer's allocator says what it refused; that line is its own, not etxt's.
    stderr = b"".join(line for line in r.stderr.splitlines(keepends=True)
                      if not (sanitized() and b"AddressSanitizer failed to allocate" in line))
    expect(stderr == b"etxt: out of memory\n", f"stderr {r.stderr!r}")
    expect(r.stdout == b"", "text released")
    only_files(d, ["pw", "in.txt", "f.etxt"])


class Terminal:
    """etxt on a pseudo-terminal, so that /dev/tty is the terminal we type on.

    As under a shell, etxt runs in a foreground process group of its own
    below a session leader that waits for it (a stop signal is discarded in an
    orphaned process group). The test keeps the terminal's other end open, so
    that it can read the terminal's settings while etxt runs and after it has
    ended."""

    def __init__(self, *args, stop_output=False, cwd=None, as_user=None, preexec=None):
        self.master, self.slave = os.openpty()
        report_read, report_write = os.pipe()
        self.shell = os.fork()
        if self.shell == 0:
            try:
                os.close(report_read)
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                child = os.fork()
                if child == 0:
                    os.setpgid(0, 0)
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                    os.tcsetpgrp(self.slave, os.getpid())
                    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                    for fd in (0, 1, 2):
                        os.dup2(self.slave, fd)
                    if stop_output:
                        termios.tcflow(0, termios.TCOOFF)
                    if cwd:
                        os.chdir(cwd)
                    if preexec:
                        preexec()
                    if as_user is not None:
                        os.setgid(as_user)
                        os.setuid(as_user)
                    os.execv(ETXT, [ETXT, *args])
                os.write(report_write, str(child).encode())
                os.close(report_write)
                _, status = os.waitpid(child, 0)
                if os.WIFSIGNALED(status):  # end as etxt ended, for the test to see
                    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
                    os.kill(os.getpid(), os.WTERMSIG(status))
                os._exit(os.waitstatus_to_exitcode(status))
            finally:
                os._exit(127)
        os.close(report_write)
        self.pid = int(os.read(report_read, 32))  # etxt itself
        os.close(report_read)
        self.seen = b""
        self.status = None

    def echo(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def drain(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            self.seen += os.read(self.master, 4096)

    def read_until(self, marker, timeout=20):
        deadline = time.monotonic() + timeout
        while marker not in self.seen:
            left = deadline - time.monotonic()
            expect(left > 0 and self.status is None, f"no {marker!r} in {self.seen!r}")
            self.drain(min(left, 0.05))
            self.poll()

    def type(self, text):
        os.write(self.master, text)

    def set_password(self, password):
        """Answers encrypt's two prompts, each once it shows."""
        for prompt in (b"Password: ", b"Repeat password: "):
            self.read_until(prompt)
            self.type(password + b"\n")

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.shell, os.WNOHANG)
            if pid:
                self.status = status
        return self.status

    def wait_stopped(self, timeout=20):
        until(lambda: process_state(self.pid) == "T", "etxt to stop", timeout)

    def finish(self, timeout=30):
        deadline = time.monotonic() + timeout
        while self.poll() is None:
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.shell, 0)
                raise AssertionError(f"etxt did not finish; saw {self.seen!r}")
            self.drain(0.05)
        self.drain(0)
        os.close(self.master)
        os.close(self.slave)
        return os.waitstatus_to_exitcode(self.status)


def process_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def case_terminal_prompt(d):
    write(f"{d}/in.txt", b"typed on a terminal")
    t = Terminal("encrypt", "-o", f"{d}/f.etxt", f"{d}/in.txt")
    t.set_password(b"s3cret phrase")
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


def blocked_writing(pid):
    """Asleep in write(2): where etxt waits when the terminal's output is stopped."""
    if process_state(pid) != "S":
        return False
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split()[0] == "1"
    except OSError:
        return True  # not readable without privilege: sleeping is the best sign there is


def case_terminal_echo_off_before_prompt(d):
    # With the terminal's output stopped, etxt blocks writing its prompt. By
    # then echo must already be off: a character typed as soon as the prompt
    # shows is neither echoed nor flushed away.
    write(f"{d}/in.txt", b"text")
    t = Terminal("encrypt", "-o", f"{d}/f.etxt", f"{d}/in.txt", stop_output=True)
    until(lambda: blocked_writing(t.pid), "etxt to block writing its prompt")
    t.drain(0)
    expect(t.seen == b"", f"output while stopped: {t.seen!r}")
    expect(not t.echo(), "echo is still on while the prompt is being written")
    termios.tcflow(t.slave, termios.TCOON)
    t.set_password(b"typed at once")
    expect(t.finish() == 0, f"encrypt: {t.seen!r}")
    expect(b"typed at once" not in t.seen, "echoed")


def case_terminal_signals(d):
    # A signal that ends etxt at the prompt leaves the terminal echoing, and
    # no core file holding the password; a stop gives the echo back while
    # stopped and takes it again on continuing.
    write(f"{d}/in.txt", b"text")

    def allow_cores():
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]:
        t = Terminal("encrypt", "-o", f"{d}/f.etxt", f"{d}/in.txt", cwd=d, preexec=allow_cores)
        t.read_until(b"Password: ")
        t.type(b"half a pass")
        expect(not t.echo(), "echo on at the prompt")
        os.kill(t.pid, sig)
        until(lambda: t.poll() is not None, f"etxt to end on {sig.name}")
        expect(t.echo(), f"{sig.name}: echo left off")
        status = t.finish()
        expect(status == -sig, f"{sig.name}: ended with {status}")
        only_files(d, ["in.txt"])  # no core file

    t = Terminal("encrypt", "-o", f"{d}/f.etxt", f"{d}/in.txt")
    t.read_until(b"Password: ")
    os.kill(t.pid, signal.SIGTSTP)
    t.wait_stopped()
    expect(t.echo(), "echo left off while stopped")
    t.seen = b""
    os.kill(t.pid, signal.SIGCONT)
    t.read_until(b"Password: ")  # asked again on continuing
    expect(not t.echo(), "echo back on after continuing")
    t.set_password(b"after a stop")
    expect(t.finish() == 0, f"encrypt after a stop: {t.seen!r}")
    expect(b"after a stop" not in t.seen, "echoed after the stop")


def case_not_dumpable(d):
    # While etxt waits for a password, core dumps are off and the process is
    # not dumpable: its /proc files belong to root, whoever runs it.
    os.chmod(d, 0o755)
    write(f"{d}/in.txt", b"text")
    os.chmod(f"{d}/in.txt", 0o644)
    user = 65534 if os.geteuid() == 0 else None
    t = Terminal("encrypt", "-o", "-", f"{d}/in.txt", as_user=user)
    t.read_until(b"Password: ")
    with open(f"/proc/{t.pid}/limits") as f:
        core = [line for line in f if line.startswith("Max core file size")][0].split()
    expect(core[4:6] == ["0", "0"], f"core limit {core}")
    owner = os.stat(f"/proc/{t.pid}/status").st_uid
    expect(owner == 0, f"/proc/{t.pid} belongs to {owner}: the process is dumpable")
    os.kill(t.pid, signal.SIGTERM)
    t.finish()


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
