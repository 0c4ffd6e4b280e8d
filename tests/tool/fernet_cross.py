#!/usr/bin/python3
"""Tokens made by python3-cryptography open with vantrel-feed, and the other way round.

usage: fernet_cross.py /path/to/vantrel-feed
"""

import base64
import os
import random
import subprocess
import sys
import tempfile

from cryptography.fernet import Fernet, InvalidToken

TOOL = sys.argv[1]
MAX_TS = 2**64 - 1
SIZES = [0, 1, 15, 16, 17, 31, 32, 33, 255, 4096, 65535, 100 * 1024]
TIMES = [0, 1, 2**31 - 1, 2**32, 1_700_000_000, 2**63, MAX_TS - 1, MAX_TS]

rng = random.Random(int.from_bytes(os.urandom(8), "big"))
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(args, data):
    return subprocess.run([TOOL, *args], input=data, capture_output=True, timeout=30)


def python_token(fernet, data, ts):
    iv = os.urandom(16)
    return fernet._encrypt_from_parts(data, ts, iv)


with tempfile.TemporaryDirectory() as tmp:
    key_path = os.path.join(tmp, "key")
    cases = [(size, TIMES[i % len(TIMES)]) for i, size in enumerate(SIZES)]
    cases += [(rng.randrange(0, 100 * 1024 + 1), rng.randrange(0, MAX_TS + 1)) for _ in range(6)]
    cases += [(rng.randrange(0, 64), ts) for ts in TIMES]

    for size, ts in cases:
        key = Fernet.generate_key()
        fernet = Fernet(key)
        with open(key_path, "wb") as f:
            f.write(key + b"\n")
        data = os.urandom(size)

        # python seals, vantrel-feed opens: exactly the bytes, status 0
        token = python_token(fernet, data, ts)
        res = run(["open", "--key-file", key_path], token + b"\n")
        check(res.returncode == 0 and res.stdout == data,
              f"open of a python token, size {size}, ts {ts}: status {res.returncode}")

        # the same token altered in its last signature byte is refused with status 1 and no output
        raw = bytearray(base64.urlsafe_b64decode(token))
        raw[-10] ^= 0x01
        res = run(["open", "--key-file", key_path], base64.urlsafe_b64encode(bytes(raw)))
        check(res.returncode == 1 and res.stdout == b"",
              f"altered token, size {size}: status {res.returncode}")

        # vantrel-feed seals, python opens without a time-to-live
        res = run(["seal", "--key-file", key_path, "--time", str(ts)], data)
        check(res.returncode == 0 and res.stdout.endswith(b"\n"), f"seal, size {size}, ts {ts}")
        if res.returncode == 0:
            ours = res.stdout.strip()
            try:
                check(fernet.decrypt(ours) == data, f"python decrypt of our token, size {size}")
                check(fernet.extract_timestamp(ours) == ts, f"timestamp of our token, ts {ts}")
            except InvalidToken:
                check(False, f"python refused our token, size {size}, ts {ts}")
            # a different key must not open it
            other = Fernet(Fernet.generate_key())
            try:
                other.decrypt(ours)
                check(False, "another key opened our token")
            except InvalidToken:
                pass

print(f"{len(cases)} cases, {len(failures)} failures")
sys.exit(1 if failures else 0)
