"""Packs a release directory into a zip that depends only on the files' bytes.

    release_zip.py DIRECTORY ZIP EPOCH

Entries come in the byte order of their paths, each with the time EPOCH
(seconds, UTC; the zip format cannot go before 1980), the same permissions and
no extra fields, so the checkout's place, the clock, the umask and the
directory's listing order leave no trace.
"""

import os
import sys
import time
import zipfile

# 1980-01-01 00:00:00 UTC, the first time a zip entry can hold.
ZIP_EPOCH = 315532800


def release_files(directory):
    """Every regular file under directory, as a path with forward slashes."""
    found = []
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            found.append(os.path.relpath(path, directory).replace(os.sep, "/"))
    return sorted(found, key=lambda name: name.encode("utf-8"))


def pack(directory, zip_path, epoch):
    date_time = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(zip_path, "w") as archive:
        for name in release_files(directory):
            entry = zipfile.ZipInfo(name, date_time)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, so that the mode below is read.
            entry.external_attr = 0o100644 << 16
            with open(os.path.join(directory, name), "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)


def main(argv):
    if len(argv) != 4 or not argv[3].isdigit():
        sys.stderr.write("usage: release_zip.py DIRECTORY ZIP EPOCH\n")
        return 2
    pack(argv[1], argv[2], int(argv[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
