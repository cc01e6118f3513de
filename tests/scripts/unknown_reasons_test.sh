#!/usr/bin/env bash
# The reasons of an unknown that docs/msi.md lists are the ones the check and
# the MSI action give, both ways: a reason added to the code, or one gone
# from it, fails here until the page says so too.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
/usr/bin/python3 - installer/check/check.cc installer/msi/collision_check.cc \
  docs/msi.md <<'PYTHON'
import re
import sys

*sources, page = sys.argv[1:]
LITERAL = re.compile(r'u"((?:[^"\\]|\\.)*)"')

# Each "why = ...;" of the code as a pattern: its literals in order, with
# whatever the code puts between them (a path, a number) as ".+". The one
# choice between two literals ("x64 ? a : b") is two reasons.
reasons = []
for source in sources:
    text = open(source, encoding="utf-8").read()
    for statement in re.findall(r"\bwhy = (.*?);", text, re.S):
        literals = [bytes(l, "utf-8").decode("unicode_escape")
                    for l in LITERAL.findall(statement)]
        if not literals:
            continue  # a reason handed on, not made here
        if "?" in statement:
            reasons += [(re.escape(l), l) for l in literals]
            continue
        pattern = ".+".join(re.escape(p) for p in literals)
        # Something of the run's before the first literal or after the last.
        if not statement.lstrip().startswith('u"'):
            pattern = ".+" + pattern
        if not statement.rstrip().endswith('"'):
            pattern += ".+"
        reasons.append((pattern, " + ".join(literals)))

# The page's list: the items of the section on the reasons, each one
# backquoted reason.
text = open(page, encoding="utf-8").read()
section = text.split("### The reasons of an unknown", 1)[1].split("\n#", 1)[0]
listed = re.findall(r"^\s+- `([^`]+)`", section, re.M)

faults = []
if not listed:
    faults.append("%s lists no reason" % page)
for pattern, shown in reasons:
    if not any(re.fullmatch(pattern, item) for item in listed):
        faults.append("%s does not list the reason %r" % (page, shown))
for item in listed:
    if not any(re.fullmatch(pattern, item) for pattern, _ in reasons):
        faults.append("%s lists %r, which no code gives" % (page, item))
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
PYTHON
