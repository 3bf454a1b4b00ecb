#!/usr/bin/python3
"""ixcheck --repair on damaged copies of a sound file of 1,000 keys, written
in a random order: at 160 places among the bytes the file uses (the header's
counters, node words, key bytes, link entries, free-chain links) two bytes
are overwritten, once with zeros and once with random bytes, one place at a
time. Each copy must be refused and left as it was, left alone (the damage
does not show), or repaired into a sound file that holds every record of
the original file (under its key, or under the key as the damage changed
it), except the keys that the repair names as dropped.

usage: damage_sweep.py IXSH IXCHECK [--report]
With --report the figures are printed and nothing is asserted.
"""
import collections
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

KEYS = 1000
PLACES = 160


def used_bytes(data):
    """Offsets of the bytes the file uses: the header's changing part, the
    used part of each node reached from the root, the links of the free
    chain."""
    word = lambda at: struct.unpack_from("<H", data, at)[0]
    free, root, length, per_node = word(0), word(10), word(12), word(16)
    used = list(range(0, 12))
    stack = [root]
    while stack:
        at = (stack.pop() - 1) * 256
        count = word(at + 2)
        used += range(at, at + 4)
        used += range(at + 4, at + 4 + count * length)
        links = at + 4 + per_node * length
        used += range(links, links + count * 6)
        for i in range(count):
            stack += [c for c in (word(links + i * 6), word(links + i * 6 + 2)) if c]
    while free:
        at = (free - 1) * 256
        used += range(at, at + 4)
        free = word(at + 2)
    return used


def entries(ixcheck, path):
    """(record, key in hex) of each key ixcheck dumps."""
    out = subprocess.run([ixcheck, "--dump", path], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        fields = line.split(" ")
        if len(fields) >= 3 and fields[0].isdigit() and re.fullmatch("[0-9a-f]+", fields[1]):
            found.append((int(fields[0]), fields[1]))
    return found


def lost(original, kept):
    """Records of the original entries of which neither the key nor the
    record is left (a 2-byte overwrite changes one of them at most)."""
    records = {r for r, _ in kept}
    keys = {k for _, k in kept}
    return {r for r, k in original if r not in records and k not in keys}


def main():
    ixsh, ixcheck = sys.argv[1], sys.argv[2]
    report = "--report" in sys.argv[3:]
    rng = random.Random(17)
    work = tempfile.mkdtemp()
    base = os.path.join(work, "base.kys")
    order = list(range(KEYS))
    rng.shuffle(order)
    script = ["fn=1 file=%s len=6 dup=U" % base, "fn=2 ch=0"]
    script += ["fn=10 key=k%05d rec=%d" % (k, k + 1) for k in order] + ["fn=3"]
    subprocess.run([ixsh], input="\n".join(script) + "\n", capture_output=True, text=True,
                   check=True)
    original = entries(ixcheck, base)
    assert len(original) == KEYS, len(original)
    data = open(base, "rb").read()
    places = rng.sample(used_bytes(data)[:-1], PLACES)

    figures = collections.Counter()
    failures = []
    for fill in ("zero", "random"):
        for at in places:
            damaged = bytearray(data)
            damaged[at:at + 2] = b"\0\0" if fill == "zero" else bytes(rng.randrange(256) for _ in "ab")
            path = os.path.join(work, "copy.kys")
            with open(path, "wb") as f:
                f.write(damaged)
            run = subprocess.run([ixcheck, "--repair", path], capture_output=True, text=True)
            out = run.stdout + run.stderr
            after = open(path, "rb").read()
            where = "%s bytes at %d: exit %d\n%s" % (fill, at, run.returncode, out)
            if run.returncode in (1, 2):
                figures["refused"] += 1
                if after != damaged:
                    failures.append("refused but changed: " + where)
                continue
            if run.returncode not in (0, 5):
                failures.append("exit status: " + where)
                continue
            if "nothing to repair" in out:
                figures["not seen (nothing to repair)"] += 1
                continue
            figures["repaired"] += 1
            check = subprocess.run([ixcheck, path], capture_output=True, text=True)
            if check.returncode != 0:
                failures.append("repaired but not sound: " + where + check.stdout)
            gone = lost(original, entries(ixcheck, path))
            named = {int(r) for r in re.findall(r"dropped key .*?record (\d+)\)", out)}
            recovered = sum(int(n) for n in re.findall(r"^recovered (\d+) keys? from", out, re.M))
            figures["keys lost"] += len(gone)
            figures["keys lost, not named"] += len(gone - named)
            figures["keys recovered"] += recovered
            figures["copies losing keys"] += bool(gone)
            figures["copies losing more than one key"] += len(gone) > 1
            figures["copies with keys recovered (exit 5)"] += run.returncode == 5
            if gone - named:
                failures.append("%d keys lost without a word: %s" % (len(gone - named), where))
    shutil.rmtree(work)
    if report:
        for name in ("repaired", "copies with keys recovered (exit 5)", "copies losing keys",
                     "copies losing more than one key", "keys lost", "keys lost, not named",
                     "keys recovered", "refused", "not seen (nothing to repair)"):
            print("%-40s %d" % (name, figures[name]))
        return
    assert not failures, "\n".join(failures[:5])
    print("%d copies: %s" % (2 * PLACES, dict(figures)))


if __name__ == "__main__":
    main()
