"""Checks an unpacked release against what its texts say it holds.

    zip_contents.py UNPACKED CHECKOUT [MADE]

Every path that a shipped text names (a kit file, a page, README.txt) must be
a file or folder of the zip: a page's links from the page's own folder, and
any other path from the zip's top, with either slash. A path counts as one
when it starts with a folder of the zip or of the checkout, so that a name
of the source tree (installer/..., src/...) that the zip lacks is caught
too; a path that the pages' commands make from the zip's top (MADE, one
a line) counts as there. Then docs/release.md's list of the zip's files must match the zip: each
pattern at least one entry, each entry some pattern. Prints each fault and
exits 1 when there is one.
"""

import fnmatch
import os
import posixpath
import re
import subprocess
import sys

# Files a person reads; the programs, DLLs and pictures are not searched.
TEXT_ENDINGS = (".md", ".txt", ".nsh", ".nsi", ".iss", ".wxi", ".wxs")
LINK = re.compile(r"\]\(([^)\s]+)\)")
LIST_START = "The zip holds, file by file"


def zip_entries(unpacked):
    found = []
    for root, _, files in os.walk(unpacked):
        for name in files:
            path = os.path.relpath(os.path.join(root, name), unpacked)
            found.append(path.replace(os.sep, "/"))
    return sorted(found)


def exists(entries, path):
    """Whether PATH (a glob, perhaps, or a folder ending in /) is there."""
    path = path.rstrip("/")
    if any(fnmatch.fnmatchcase(entry, path) for entry in entries):
        return True
    return any(entry.startswith(path + "/") for entry in entries)


def path_pattern(tops):
    names = "|".join(re.escape(top) for top in sorted(tops, key=len)[::-1])
    # Not inside a longer word or path; a path ends at a space, a quote, a
    # bracket or a comma, and a full stop or colon that ends a sentence.
    return re.compile(
        r"(?<![\w.$%/\\-])((?:" + names + r")[/\\][^\s`'\"()<>\[\],;]*)"
    )


def named_paths(text, pattern):
    for match in pattern.finditer(text):
        path = match.group(1).replace("\\", "/").rstrip(".:")
        yield path


def check_texts(unpacked, entries, made, tops, faults):
    pattern = path_pattern(tops)
    texts = [e for e in entries if e.endswith(TEXT_ENDINGS) and e != "SHA256SUMS"]
    checked = 0
    for entry in texts:
        with open(os.path.join(unpacked, entry), encoding="utf-8") as source:
            text = source.read()
        for path in named_paths(text, pattern):
            checked += 1
            if not exists(entries + made, path):
                faults.append("%s names %s, which the zip does not hold" % (entry, path))
        if not entry.endswith(".md"):
            continue
        for target in LINK.findall(text):
            target = target.split("#", 1)[0]
            if not target or re.match(r"^[a-z]+:", target):
                continue
            checked += 1
            resolved = posixpath.normpath(posixpath.join(posixpath.dirname(entry), target))
            if resolved.startswith("../") or not exists(entries, resolved):
                faults.append("%s links to %s, which the zip does not hold" % (entry, target))
    return len(texts), checked


def listed_patterns(release_md, faults):
    """The patterns of the indented block after the list's opening line."""
    with open(release_md, encoding="utf-8") as source:
        lines = source.read().split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith(LIST_START)]
    if not starts:
        faults.append("docs/release.md has no line starting %r" % LIST_START)
        return []
    # The opening sentence ends at a blank line; the block follows it.
    rest = lines[starts[0] + 1 :]
    rest = rest[rest.index("") + 1 :] if "" in rest else []
    patterns = []
    for line in rest:
        if not line.startswith("    "):
            break
        patterns.append(line.split()[0])
    return patterns


def check_list(entries, release_md, faults):
    patterns = listed_patterns(release_md, faults)
    for pattern in patterns:
        if not any(fnmatch.fnmatchcase(entry, pattern) for entry in entries):
            faults.append("docs/release.md lists %s, which the zip does not hold" % pattern)
    for entry in entries:
        if not any(fnmatch.fnmatchcase(entry, pattern) for pattern in patterns):
            faults.append("the zip holds %s, which docs/release.md does not list" % entry)
    return len(patterns)


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write("usage: zip_contents.py UNPACKED CHECKOUT [MADE]\n")
        return 2
    unpacked, checkout = argv[1], argv[2]
    entries = zip_entries(unpacked)
    made = []
    if len(argv) == 4:
        with open(argv[3], encoding="utf-8") as listing:
            made = [line for line in listing.read().split("\n") if line]
    tracked = subprocess.run(
        ["git", "-C", checkout, "ls-files"], check=True, capture_output=True, text=True
    ).stdout.split("\n")
    tops = {e.split("/")[0] for e in entries if "/" in e}
    tops |= {t.split("/")[0] for t in tracked if "/" in t}
    # The trees a build and a release make, which no zip holds.
    tops |= {"build", "dist"}
    faults = []
    texts, paths = check_texts(unpacked, entries, made, tops, faults)
    patterns = check_list(entries, os.path.join(checkout, "docs", "release.md"), faults)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("%d texts name %d paths, all in the zip; docs/release.md's %d patterns"
          " match its %d files" % (texts, paths, patterns, len(entries)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
