#!/usr/bin/env python3
"""What an ordinary local user makes of the shared-engine service's token
from everything it can read: run as that user, it reads every file of the
given trees and programs that it may read, takes from them every candidate
parameter key (32 hexadecimal digits) and pass phrase (a printable run of 8
to 64 characters without blanks, or the value of a "name = value" line),
mints a token of the current time with each key and each phrase, and sends
each to the service on 127.0.0.1:4940 as a ReloadPrefs request over one
kept-alive connection.

Usage: token_minter.py PATH... (folders are walked, files read whole).
Prints one JSON object: how many files it read and could not read, the
numbers of keys, phrases and tokens, and the count of each answer status.
"""
import collections
import http.client
import json
import os
import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "peers"))
import protocol_token  # noqa: E402  (the peers' token code: encipher_block)

KEY = re.compile(rb"(?<![0-9A-Fa-f])[0-9A-Fa-f]{32}(?![0-9A-Fa-f])")
RUN = re.compile(rb"[\x21-\x7e]{8,64}")
SETTING = re.compile(rb"^[ \t]*[A-Za-z0-9_.]+[ \t]*=[ \t]*([\x20-\x7e]{1,64}?)[ \t]*$", re.MULTILINE)
SERVICE = ("127.0.0.1", 4940)
PATH = "/System/ZVSharedEngine/misc/ReloadPrefs"
BODY = b"<Request></Request>"


def readable_files(paths):
    """(the bytes of each file the user may read, how many files and folders
    it may not)."""
    contents, refused = [], []
    files = []
    for start in paths:
        if not os.path.isdir(start):
            files.append(start)
            continue
        for folder, _, names in os.walk(start, onerror=refused.append):
            files += [os.path.join(folder, name) for name in names]
    for path in files:
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        try:
            contents.append(Path(path).read_bytes())
        except OSError as error:
            refused.append(error)
    return contents, len(refused)


def candidates(contents):
    """(keys, phrases) found in the files. A mangled C++ name (the unstripped
    build's symbols; an installed program has none) is no phrase."""
    keys, phrases = set(), set()
    for data in contents:
        keys.update(k.decode().upper() for k in KEY.findall(data))
        phrases.update(r.decode() for r in RUN.findall(data) if not r.startswith(b"_Z"))
        phrases.update(v.decode() for v in SETTING.findall(data))
    return sorted(keys), sorted(phrases)


def send_all(tokens):
    """The status of the service's answer to each token, counted."""
    statuses = collections.Counter()
    connection = http.client.HTTPConnection(*SERVICE, timeout=30)
    for token in tokens:
        headers = {"Content-Type": "text/xml", "ZVAuthInfo": token, "Content-Length": str(len(BODY))}
        connection.request("POST", PATH, body=BODY, headers=headers)
        answer = connection.getresponse()
        answer.read()
        statuses[answer.status] += 1
    connection.close()
    return statuses


def main():
    contents, refused = readable_files(sys.argv[1:])
    keys, phrases = candidates(contents)
    now = int(time.time())
    tokens = [protocol_token.encipher_block(b"%d:3:%s\0" % (now, phrase.encode()), bytes.fromhex(key))
              for key in keys for phrase in phrases]
    statuses = send_all(tokens)
    print(json.dumps({"read": len(contents), "refused": refused, "keys": len(keys), "phrases": len(phrases),
                      "tokens": len(tokens), "statuses": {str(s): n for s, n in sorted(statuses.items())}}))


if __name__ == "__main__":
    main()
