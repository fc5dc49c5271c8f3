#!/usr/bin/env python3
"""The authorisation token of the local shared-engine service, seen from the
service's side: a parameter block (4-byte little-endian data length, the
data, zero bytes to a multiple of 16, AES-128-CBC with a zero IV under the
fixed parameter key, upper-case hexadecimal) whose data is the clear text
"<unix time>:3:<system pass phrase>" followed by one NUL.

As a program: protocol_token.py decipher HEX [--keys FILE] prints the data
of the block without its final NUL.
"""
import argparse
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# The files the package ships, with the values the servers are set up with
# until a site sets its own.
PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "packaging")
DEFAULT_KEYS = os.path.join(PACKAGING, "ZVProtocolKeys.cfg")
SHARED_ENGINE_KEYS = os.path.join(PACKAGING, "ZVSharedEngineKeys.cfg")


class TokenError(ValueError):
    """The header value is no token of ours."""


def load_keys(path=DEFAULT_KEYS):
    """(16-byte parameter key, system pass phrase) from a "name = value" file."""
    values = {}
    with open(path, encoding="utf-8") as settings:
        for line in settings:
            if "=" in line and not line.lstrip().startswith("#"):
                name, value = line.split("=", 1)
                values[name.strip()] = value.strip()
    return bytes.fromhex(values["ParameterKey"]), values["SystemPassPhrase"]


def cbc_decipher(data, key):
    """AES-128-CBC with a zero IV and no padding: data is whole blocks."""
    decryptor = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).decryptor()
    return decryptor.update(data) + decryptor.finalize()


def cbc_encipher(data, key):
    """The inverse of cbc_decipher."""
    encryptor = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def decipher_block(text, key):
    """The data of a parameter block written as hexadecimal text."""
    if not text or len(text) % 32 != 0:
        raise TokenError("not a whole number of blocks")
    try:
        cipher_text = bytes.fromhex(text)
    except ValueError as error:
        raise TokenError("not hexadecimal") from error
    block = cbc_decipher(cipher_text, key)
    (length,) = struct.unpack_from("<I", block)
    if length > len(block) - 4:
        raise TokenError("length beyond the block")
    if any(block[4 + length:]):
        raise TokenError("padding is not zero")
    return block[4:4 + length]


def encipher_block(data, key):
    """The hexadecimal text of a parameter block holding data."""
    block = struct.pack("<I", len(data)) + data
    block += bytes(-len(block) % 16)
    return cbc_encipher(block, key).hex().upper()


def token_time(text, key, pass_phrase):
    """The time a token carries; TokenError when it is not a valid token."""
    data = decipher_block(text, key)
    if not data.endswith(b"\0"):
        raise TokenError("clear text without its NUL")
    parts = data[:-1].decode("ascii", "replace").split(":", 2)
    if len(parts) != 3 or parts[1] != "3" or not parts[0].isdigit():
        raise TokenError("clear text not in the token form")
    if parts[2] != pass_phrase:
        raise TokenError("wrong pass phrase")
    return int(parts[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["decipher"])
    parser.add_argument("text")
    parser.add_argument("--keys", default=DEFAULT_KEYS)
    arguments = parser.parse_args()
    key, _ = load_keys(arguments.keys)
    try:
        data = decipher_block(arguments.text, key)
    except TokenError as error:
        print("error: %s" % error, file=sys.stderr)
        return 1
    sys.stdout.write(data.rstrip(b"\0").decode("utf-8", "replace") + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
