#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Fails when etxt(1) and `etxt --help` disagree.

  manpage_matches_help.py ETXT PAGE.1

Compares what both state: the usage lines with the page's SYNOPSIS, the
options anywhere in the help with those the page's OPTIONS section describes,
and the exit statuses with its EXIT STATUS section. The page may describe
-h/--help and -- on top, which the help text need not list, as long as etxt
accepts them.
"""

import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[a-zA-Z][\w-]*)")
EXTRA_IN_PAGE = {"-h", "--help"}


def plain(roff):
    """The text of a roff line: font escapes dropped, escaped dashes and backslashes kept."""
    text = re.sub(r"\\f[BIRP]|\\f\(..|\\&", "", roff)
    text = text.replace("\\-", "-").replace("\\e", "\\")
    if text.startswith(".") and not text.startswith(".\\\""):
        # .B, .BI, .BR ...: the arguments, with alternating fonts joined.
        macro, _, rest = text.partition(" ")
        words = re.findall(r'"[^"]*"|\S+', rest)
        joiner = "" if macro in (".BI", ".BR", ".IB", ".IR", ".RB", ".RI") else " "
        text = joiner.join(w.strip('"') for w in words)
    return " ".join(text.split())


def sections(page_lines):
    found, name = {}, None
    for line in page_lines:
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            found[name] = []
        elif name is not None:
            found[name].append(line)
    return found


def tagged_paragraph_heads(lines):
    """The line after each .TP: the term a tagged paragraph describes."""
    return [plain(lines[i + 1]) for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]


def main():
    etxt, page_path = sys.argv[1], sys.argv[2]
    result = subprocess.run([etxt, "--help"], capture_output=True, text=True, timeout=10)
    if result.returncode != 0:
        print(f"etxt --help exited with {result.returncode}")
        return 1
    help_text = result.stdout
    page = sections(open(page_path, encoding="utf-8").read().splitlines())
    problems = []

    # Usage lines: "  etxt encrypt [--password-file PATH] ..." under "Usage:".
    usage = {" ".join(l.split()) for l in help_text.splitlines() if l.strip().startswith("etxt ")}
    synopsis = {plain(l) for l in page.get("SYNOPSIS", []) if not l.startswith(".")}
    if not usage:
        problems.append("found no usage lines ('etxt ...') in --help")
    for line in sorted(usage - synopsis):
        problems.append(f"usage line missing from the page's SYNOPSIS: {line}")
    for line in sorted(synopsis - usage):
        if line not in {f"etxt {o}" for o in EXTRA_IN_PAGE}:
            problems.append(f"SYNOPSIS line that --help does not show: {line}")

    help_options = set(OPTION.findall(help_text))
    page_options = set()
    for head in tagged_paragraph_heads(page.get("OPTIONS", [])):
        page_options.update(o.split("=")[0] for o in OPTION.findall(head))
    if not help_options:
        problems.append("found no options in --help")
    for option in sorted(help_options - page_options):
        problems.append(f"option in --help that the page's OPTIONS do not describe: {option}")
    for option in sorted(page_options - help_options):
        if option not in EXTRA_IN_PAGE:
            problems.append(f"option in the page that --help does not know: {option}")
        elif subprocess.run([etxt, option], capture_output=True, timeout=10).returncode != 0:
            problems.append(f"the page describes {option}, which etxt refuses")

    # Exit statuses: lines of the help that begin with a number, and "Exit status N".
    help_codes = set(re.findall(r"^\s+(\d+)\s", help_text, re.M))
    help_codes.update(re.findall(r"[Ee]xit status (\d+)", help_text))
    page_codes = {h for h in tagged_paragraph_heads(page.get("EXIT STATUS", [])) if h.isdigit()}
    if not help_codes:
        problems.append("found no exit statuses in --help")
    if help_codes != page_codes:
        problems.append(f"exit statuses differ: --help {sorted(help_codes)}, page {sorted(page_codes)}")

    for problem in problems:
        print(problem)
    if problems:
        print(f"{page_path} and 'etxt --help' disagree; update man/etxt.1.in")
        return 1
    print(f"the page agrees with --help: {len(usage)} usage lines, options {sorted(help_options)}, "
          f"exit statuses {sorted(help_codes)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
