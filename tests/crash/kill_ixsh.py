#!/usr/bin/python3
"""Kills ixsh with SIGKILL at random moments of a long write and delete run
on one file, round after round; after every kill no acknowledged key may be
missing and the file holds at most crash leftovers, and at the end
ixcheck --repair removes them and leaves exactly the acknowledged keys, each
with its record.

usage: kill_ixsh.py IXSH IXCHECK [ROUNDS]
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time


def parse(line):
    fields = dict(word.split("=", 1) for word in line.split())
    return int(fields["err"]), int(fields["rec"]), fields["key"]


def run_script(ixsh, lines):
    out = subprocess.run([ixsh], input="".join(l + "\n" for l in lines),
                         capture_output=True, text=True, check=True).stdout
    return [parse(l) for l in out.splitlines()]


def key_text(n):
    return "k%05d" % n


def check_no_damage(ixcheck, path, when):
    check = subprocess.run([ixcheck, path], capture_output=True, text=True)
    damage = [l for l in check.stdout.splitlines() if l.startswith("damage")]
    assert check.returncode in (0, 1) and not damage, when + ":\n" + check.stdout + check.stderr
    return check


def main():
    ixsh, ixcheck = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 25
    rng = random.Random(int(os.environ.get("CRASH_SEED", "12345")))
    work = tempfile.mkdtemp()
    path = os.path.join(work, "crash.kys")
    run_script(ixsh, ["fn=1 file=%s len=6 dup=U" % path])
    model = {}  # key -> record, as acknowledged

    for round_no in range(rounds):
        ops = []
        for i in range(3000):
            if model and rng.random() < 0.35:
                k = rng.choice(list(model)) if rng.random() < 0.8 else key_text(rng.randrange(5000))
                ops.append(("del", k, 0))
            else:
                ops.append(("put", key_text(rng.randrange(5000)), rng.randrange(1, 30000)))
        requests = ["fn=2 file=%s ch=0" % path]
        for op, k, r in ops:
            requests.append("fn=%d key=%s rec=%d" % (10 if op == "put" else 11, k, r))

        proc = subprocess.Popen([ixsh], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True, bufsize=1)

        def feed():
            try:
                for line in requests:
                    proc.stdin.write(line + "\n")
                proc.stdin.flush()
            except (BrokenPipeError, ValueError):
                pass

        writer = threading.Thread(target=feed)
        writer.start()
        # The kill falls at a random moment after the open was answered, so
        # that a slow machine still gets some requests in.
        first = proc.stdout.readline()
        time.sleep(rng.uniform(0.0, 0.06))
        proc.send_signal(signal.SIGKILL)
        answers = [parse(l) for l in ([first] if first else []) + proc.stdout.read().splitlines()]
        proc.wait()
        writer.join()
        assert answers, "round %d: not even the open was answered" % round_no
        assert answers[0][0] == 0, "open failed: %r" % (answers[0],)

        acknowledged = answers[1:]
        for (op, k, r), (err, _, _) in zip(ops, acknowledged):
            if op == "put":
                expected = 9 if k in model else 0
                assert err == expected, "round %d: write %s answered %d" % (round_no, k, err)
                model.setdefault(k, r)
            else:
                expected = 0 if k in model else 13
                assert err == expected, "round %d: delete %s answered %d" % (round_no, k, err)
                model.pop(k, None)
        in_flight = ops[len(acknowledged)] if len(acknowledged) < len(ops) else None

        # Every acknowledged key reads back; next walks them, and perhaps the
        # request that was running when the process died.
        reads = ["fn=2 file=%s ch=0" % path]
        reads += ["fn=4 key=%s" % k for k in sorted(model)]
        reads += ["fn=8"] + ["fn=6"] * (len(model) + 2)
        results = run_script(ixsh, reads)
        assert results[0][0] == 0
        for k, (err, rec, _) in zip(sorted(model), results[1:]):
            if in_flight is not None and in_flight[1] == k:
                continue  # the request that was running may have changed it
            assert err == 0 and rec == model[k], \
                "round %d: acknowledged key %s lost (err %d rec %d)" % (round_no, k, err, rec)
        walked = []
        for err, rec, key in results[1 + len(model):]:
            if err != 0:
                break
            walked.append(bytes.fromhex(key[4:]).decode())
        allowed = [sorted(model)]
        if in_flight is not None:
            op, k, r = in_flight
            other = dict(model)
            if op == "put":
                other.setdefault(k, r)
            else:
                other.pop(k, None)
            allowed.append(sorted(other))
            if walked == sorted(other):
                model = other
        assert walked in allowed, "round %d: next walks other keys" % round_no
        check_no_damage(ixcheck, path, "round %d" % round_no)

    check = check_no_damage(ixcheck, path, "at the end")
    repair = subprocess.run([ixcheck, "--repair", path], capture_output=True, text=True)
    assert repair.returncode == 0, repair.stdout + repair.stderr
    final = subprocess.run([ixcheck, "--dump", path], capture_output=True, text=True)
    assert final.returncode == 0, final.stdout + final.stderr
    entries = {}
    for line in final.stdout.splitlines()[:-1]:
        record, key, _ = line.split(" ", 2)
        entries[bytes.fromhex(key).decode()] = int(record)
    assert entries == model, "the repaired file holds other keys than the acknowledged ones"
    print("%d rounds, %d keys on file, %s" % (rounds, len(model),
                                               check.stdout.splitlines()[-1]))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
