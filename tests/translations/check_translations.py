#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that every user-visible text has a finished translation.

  check_translations.py ts --lupdate LUPDATE --ts A.ts B.ts --include-dirs D... --sources F...
      Runs lupdate over the sources into copies of the .ts files (the
      committed files stay as they are) and fails on any message that is new
      (missing from a .ts file) or unfinished, or whose translation drops or
      adds a %1-style placeholder.

  check_translations.py desktop --languages de fr es --desktop F --metainfo F --mime F
      Fails when the desktop entry, the AppStream file or the MIME type lack a
      translation of a translatable key for one of the languages.
"""

import argparse
import configparser
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

PLACEHOLDER = re.compile(r"%L?\d+|%n")
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def placeholders(text, numerus):
    # A plural form may spell the count out ("one file"), so %n is optional there.
    found = PLACEHOLDER.findall(text)
    return sorted(p for p in found if not (numerus and p == "%n"))


def messages(ts_path):
    root = ET.parse(ts_path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            yield name, message


def translation_texts(message):
    translation = message.find("translation")
    if translation is None:
        return translation, []
    forms = translation.findall("numerusform")
    return translation, [f.text or "" for f in forms] if forms else [translation.text or ""]


def check_ts(args):
    problems = []
    with tempfile.TemporaryDirectory() as work:
        copies = []
        for ts in args.ts:
            copy = Path(work) / Path(ts).name
            shutil.copyfile(ts, copy)
            copies.append(copy)
        command = [args.lupdate, "-locations", "none", "-no-obsolete", "-silent"]
        for include in args.include_dirs:
            command += ["-I", include]
        command += args.sources + ["-ts"] + [str(c) for c in copies]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stdout + result.stderr)
            return [f"lupdate failed with exit status {result.returncode}"]

        for ts, copy in zip(args.ts, copies):
            name = Path(ts).name
            count = 0
            for context, message in messages(copy):
                count += 1
                source = message.findtext("source") or ""
                where = f"{name}: {context}: {source!r}"
                translation, texts = translation_texts(message)
                if translation is None or translation.get("type") in ("unfinished", "vanished", "obsolete"):
                    state = "missing or unfinished" if translation is None else translation.get("type")
                    problems.append(f"{where} is {state}")
                    continue
                if any(not t.strip() for t in texts):
                    problems.append(f"{where} has an empty translation")
                    continue
                numerus = message.get("numerus") == "yes"
                wanted = placeholders(source, numerus)
                for text in texts:
                    if placeholders(text, numerus) != wanted:
                        problems.append(f"{where}: placeholders {wanted} differ in {text!r}")
            if count == 0:
                problems.append(f"{name}: lupdate found no texts at all (are the sources right?)")
    return problems


def check_desktop(args):
    problems = []
    entry = configparser.RawConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(args.desktop, encoding="utf-8")
    section = entry["Desktop Entry"]
    for key in ("Name", "GenericName", "Comment", "Keywords"):
        if key not in section:
            continue
        for language in args.languages:
            value = section.get(f"{key}[{language}]", "").strip()
            if not value:
                problems.append(f"{Path(args.desktop).name}: no {key}[{language}]")
            elif key == "Keywords" and len(value.rstrip(";").split(";")) != len(section[key].rstrip(";").split(";")):
                problems.append(f"{Path(args.desktop).name}: Keywords[{language}] has another number of words")

    metainfo = ET.parse(args.metainfo).getroot()
    for tag in ("name", "summary"):
        have = {e.get(XML_LANG) for e in metainfo.findall(tag)}
        for language in args.languages:
            if language not in have:
                problems.append(f"{Path(args.metainfo).name}: no <{tag} xml:lang=\"{language}\">")
    paragraphs = metainfo.findall("description/p")
    untranslated = [p for p in paragraphs if p.get(XML_LANG) is None]
    for language in args.languages:
        if len([p for p in paragraphs if p.get(XML_LANG) == language]) != len(untranslated):
            problems.append(f"{Path(args.metainfo).name}: the description has not every paragraph in {language}")

    mime = ET.parse(args.mime).getroot()
    for mime_type in mime:
        have = {c.get(XML_LANG) for c in mime_type if c.tag.endswith("comment")}
        for language in args.languages:
            if language not in have:
                problems.append(f"{Path(args.mime).name}: {mime_type.get('type')} has no comment in {language}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    ts = sub.add_parser("ts")
    ts.add_argument("--lupdate", required=True)
    ts.add_argument("--ts", nargs="+", required=True)
    ts.add_argument("--include-dirs", nargs="*", default=[])
    ts.add_argument("--sources", nargs="+", required=True)
    desktop = sub.add_parser("desktop")
    desktop.add_argument("--languages", nargs="+", required=True)
    desktop.add_argument("--desktop", required=True)
    desktop.add_argument("--metainfo", required=True)
    desktop.add_argument("--mime", required=True)
    args = parser.parse_args()

    problems = check_ts(args) if args.what == "ts" else check_desktop(args)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} untranslated or broken text(s); see translations/CMakeLists.txt for how to update")
        return 1
    print("all texts translated")
    return 0


if __name__ == "__main__":
    sys.exit(main())
