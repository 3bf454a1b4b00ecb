#!/usr/bin/python3
"""Sharing index files between machines on a real GlusterFS: one volume on a
scratch brick, two FUSE client mounts of it standing for two machines.

  share_test  ixcheck --share-test through both mounts says "not safe" (1)
              on the volume's defaults and "safe" (0) with the settings that
              docs/kelm.md gives
  kelm_hosts  with those settings, a kelm /MU host on each mount works on one
              file (read-miss-then-write, plain writes, deletes, reads), one
              of them SIGKILLed halfway: every answer as a model says, no
              acknowledged key lost, the file sound through both mounts and
              on the brick

usage: gluster_test.py KELM IXSH IXCHECK CASE
Skipped (exit 77) where the machine cannot run GlusterFS (not root, no
/dev/fuse). GLUSTER_SETTINGS=defaults runs kelm_hosts on the defaults and
KEYS=N sets the keys per host (3000), for measuring; the test itself uses
neither.
"""
import os
import re
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster as gluster  # noqa: E402

# What docs/kelm.md tells a site to set on a volume that index files share.
DOCUMENTED = [("performance.quick-read", "off")]

KELM = IXSH = IXCHECK = None
MULTI = b"KELM Indexed File Routine - Version 5.00\r\nMulti User/Network Mode\r\n"


def fail(message):
    raise AssertionError(message)


def expect_equal(got, want, what):
    if got != want:
        fail("%s:\n  got  %r\n  want %r" % (what, got, want))


def share_test(mounts):
    """ixcheck --share-test at once through every mount: [(exit status, output)]."""
    os.makedirs(os.path.join(mounts[0], "share"), exist_ok=True)
    procs = [subprocess.Popen([IXCHECK, "--share-test", os.path.join(m, "share"), "--timeout", "60"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
             for m in mounts]
    results = [(p.wait(timeout=300), p.stdout.read()) for p in procs]
    left = os.listdir(os.path.join(mounts[0], "share"))
    if left:
        fail("the share test left %r in its directory" % left)
    return results


def case_share_test(cluster):
    mounts = [cluster.mount(), cluster.mount()]
    for code, out in share_test(mounts):
        expect_equal(code, 1, "share test on the defaults, exit status (output:\n%s)" % out)
        if "not safe: stale reads" not in out:
            fail("the verdict on the defaults names no stale reads:\n%s" % out)
    cluster.unmount_all()
    for option, value in DOCUMENTED:
        cluster.set(option, value)
    mounts = [cluster.mount(), cluster.mount()]
    for code, out in share_test(mounts):
        expect_equal(code, 0, "share test with %r, exit status (output:\n%s)" % (DOCUMENTED, out))
    print("share test: not safe on the defaults, safe with %s" %
          ", ".join("%s %s" % o for o in DOCUMENTED))


def parse(line):
    fields = dict(word.split("=", 1) for word in line.split())
    return int(fields["err"]), int(fields["rec"])


class Host:
    """kelm /MU with an ixsh child in `cwd`, fed a whole script at once; its
    answers are collected as they come."""

    def __init__(self, cwd, requests):
        self.requests = requests
        self.answers = []
        self.proc = subprocess.Popen([KELM, IXSH, "/MU"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     cwd=cwd, start_new_session=True,
                                     env=dict(os.environ, XDG_RUNTIME_DIR=RUN))
        self.feeder = threading.Thread(target=self._feed, daemon=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.feeder.start()
        self.reader.start()

    def _feed(self):
        try:
            for line in ["fn=2 file=SHARED.KYS ch=0"] + [r[0] for r in self.requests]:
                self.proc.stdin.write(line.encode() + b"\n")
            self.proc.stdin.close()
        except BrokenPipeError:
            pass

    def _read(self):
        banner = self.proc.stdout.read(len(MULTI))
        if banner != MULTI:
            self.answers = None
            return
        for line in self.proc.stdout:
            self.answers.append(parse(line.decode()))

    def kill(self):
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=30)
        self.reader.join(timeout=30)

    def finish(self, timeout):
        code = self.proc.wait(timeout=timeout)
        self.reader.join(timeout=30)
        return code


def script(name, keys):
    """The requests of one host, each with what its model expects: the suite's
    pattern (read key that misses, then write key) for half the keys, plain
    write key for the others, a delete of an earlier key after every fifth,
    a read of an earlier key after every seventh. [(line, check)], where
    check(answer, model) checks the answer and updates the model."""
    requests = []

    def put(key, record):
        def check(answer, model):
            want = 9 if key in model else 0
            if answer[0] == 0:
                model[key] = record
            return answer[0] == want
        return "fn=10 key=%s rec=%d" % (key, record), check

    def miss(key):
        return "fn=4 key=%s rec=0" % key, lambda answer, model: answer[0] == (0 if key in model else 4)

    def delete(key):
        def check(answer, model):
            want = 0 if key in model else 13
            model.pop(key, None)
            return answer[0] == want
        return "fn=11 key=%s rec=0" % key, check

    def read(key):
        def check(answer, model):
            if key in model:
                return answer == (0, model[key])
            return answer[0] == 4
        return "fn=4 key=%s rec=0" % key, check

    for i in range(keys):
        key = "%s%06d" % (name, i)
        if i % 2 == 0:
            requests.append(miss(key))
        requests.append(put(key, i % 30000 + 1))
        if i % 5 == 4:
            requests.append(delete("%s%06d" % (name, i - 3)))
        if i % 7 == 6:
            requests.append(read("%s%06d" % (name, i - 5)))
    return requests


def dump(path):
    """ixcheck --dump of `path`: (exit status, {key: record}, summary line)."""
    proc = subprocess.run([IXCHECK, "--dump", path], capture_output=True, text=True)
    keys = {}
    for line in proc.stdout.splitlines():
        m = re.match(r"^(\d+) ([0-9a-f]+) ", line)
        if m:
            keys[bytes.fromhex(m.group(2)).decode("latin-1").rstrip("\0")] = int(m.group(1))
    summary = proc.stdout.strip().splitlines()[-1] if proc.stdout.strip() else proc.stderr.strip()
    return proc.returncode, keys, summary


def case_kelm_hosts(cluster):
    settings = [] if os.environ.get("GLUSTER_SETTINGS") == "defaults" else DOCUMENTED
    for option, value in settings:
        cluster.set(option, value)
    keys = int(os.environ.get("KEYS", "3000"))
    mounts = [cluster.mount(), cluster.mount()]
    dirs = [os.path.join(m, "data") for m in mounts]
    os.mkdir(dirs[0])
    subprocess.run([IXSH], input=b"fn=1 file=SHARED.KYS len=8 dup=U\n", cwd=dirs[0], check=True,
                   capture_output=True)
    scripts = [script("A", keys), script("B", keys)]
    start = time.monotonic()
    hosts = [Host(d, s) for d, s in zip(dirs, scripts)]
    # B's machine dies halfway through its requests.
    killed_after = len(scripts[1]) // 2
    while hosts[1].answers is not None and len(hosts[1].answers) < killed_after + 1:
        if hosts[1].proc.poll() is not None:
            fail("host B ended before it was killed")
        time.sleep(0.01)
    hosts[1].kill()
    expect_equal(hosts[0].finish(timeout=600), 0, "host A's exit status")
    seconds = time.monotonic() - start
    requests = sum(len(h.answers or []) for h in hosts)

    expected, wrong, uncertain, locked = {}, [], None, 0
    for name, host in zip("AB", hosts):
        if host.answers is None:
            fail("host %s: no banner" % name)
        expect_equal(host.answers[0][0], 0, "host %s: open" % name)
        answers = host.answers[1:]
        model = {}
        for (line, check), answer in zip(host.requests, answers):
            if answer[0] == 27:  # the header lock stayed held past the wait: nothing was done
                locked += 1
                continue
            if not check(answer, model):
                wrong.append("host %s: %s answered %r" % (name, line, answer))
        if len(answers) < len(host.requests):  # the request B's kill cut off
            uncertain = re.search(r"key=(\S+)", host.requests[len(answers)][0]).group(1)
        elif name == "B":
            fail("host B answered every request before it was killed")
        expected.update(model)

    problems, checks = [], []
    if wrong:
        problems.append("%d answers not as the model says, first: %s" % (len(wrong), wrong[:3]))
    for where, path in [("mount 1", os.path.join(dirs[0], "SHARED.KYS")),
                        ("mount 2", os.path.join(dirs[1], "SHARED.KYS")),
                        ("the brick", os.path.join(cluster.brick(), "data", "SHARED.KYS"))]:
        code, on_file, summary = dump(path)
        # B's reservation may stay (record 0), and its last request may or may not have landed.
        got = {k: r for k, r in on_file.items() if r != 0 and k != uncertain}
        want = {k: r for k, r in expected.items() if k != uncertain}
        lost = sorted(k for k in want if got.get(k) != want[k])
        extra = sorted(k for k in got if k not in want)
        checks.append("%s: %d keys lost, %s" % (where, len(lost), summary.rsplit(": ", 1)[-1]))
        # A host killed mid-request may leave crash leftovers, never damage.
        if code not in (0, 1) or not re.search(r": (sound|0 damage, \d+ leftovers?);", summary):
            problems.append("ixcheck through %s exited %d: %s" % (where, code, summary))
        if lost or extra:
            problems.append("through %s: %d acknowledged keys lost or changed (%s), %d keys never "
                            "acknowledged (%s)" % (where, len(lost), lost[:5], len(extra), extra[:5]))
    print("kelm hosts with %s: %d requests in %.1f s (%.0f/s, both hosts), host B killed after %d; "
          "%d answered 27, %d wrong answers; %s" %
          (", ".join("%s %s" % s for s in settings) or "the defaults", requests, seconds,
           requests / seconds, killed_after, locked, len(wrong), "; ".join(checks)))
    if problems:
        fail("\n".join(problems))


RUN = None


def main():
    global KELM, IXSH, IXCHECK, RUN
    KELM, IXSH, IXCHECK, case = sys.argv[1:5]
    KELM, IXSH, IXCHECK = (os.path.abspath(p) for p in (KELM, IXSH, IXCHECK))
    cluster = gluster.Cluster()
    cluster.stop_on_signals()
    try:
        cluster.start()
        RUN = os.path.join(cluster.scratch, "run")
        os.mkdir(RUN, 0o700)
        globals()["case_" + case](cluster)
    except gluster.Unavailable as e:
        print("%s: Skipped\n%s" % (case, e))
        sys.exit(77)
    finally:
        cluster.stop()
    print("ok")


if __name__ == "__main__":
    main()
