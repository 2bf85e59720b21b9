#!/usr/bin/env python3
"""Writes the scrambled plug-in catalogue "explugin.dat": each byte XORed
with a rolling key that starts at the module's constant and then takes
(key + plain byte + 1) mod 256. Usage: scramble_catalogue.py <xml> <out>"""
import sys

KEY = 0x6B  # kExplorerCatalogueKey of engine/explorerruns.h

def scramble(data: bytes) -> bytes:
    key = KEY
    out = bytearray()
    for b in data:
        out.append(b ^ key)
        key = (key + b + 1) & 0xFF
    return bytes(out)

def main() -> None:
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    with open(sys.argv[2], "wb") as f:
        f.write(scramble(data))

if __name__ == "__main__":
    main()
