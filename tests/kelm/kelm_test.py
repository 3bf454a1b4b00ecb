#!/usr/bin/python3
"""Whole-program tests of kelm, the index service host, run as a user meets
it: its output bytes, its exit code, its child, its socket, its signals, and
several hosts sharing one index file in multi-user mode.

usage: kelm_test.py KELM IXSH IXCHECK CASE
"""
import fcntl
import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time

TITLE = b"KELM Indexed File Routine - Version 5.00"
SINGLE = TITLE + b"\r\nSingle User Mode\r\n"
MULTI = TITLE + b"\r\nMulti User/Network Mode\r\n"
UNABLE = b"\r\nUnable to execute specified program"
REQUEST_SIZE, REPLY_SIZE = 273, 119

KELM = IXSH = IXCHECK = None
WORK = None  # scratch directory of this run
RUN = None   # XDG_RUNTIME_DIR of every kelm started here


def fail(message):
    raise AssertionError(message)


def expect_equal(got, want, what):
    if got != want:
        fail("%s:\n  got  %r\n  want %r" % (what, got, want))


def host_env(**extra):
    env = dict(os.environ, XDG_RUNTIME_DIR=RUN, PROBE_IXSH=IXSH)
    env.pop("KELM_SOCKET", None)
    env.update(extra)
    return env


def expect_no_socket_left(what):
    left = os.listdir(RUN)
    if left:
        fail("%s: kelm left %r in its runtime directory" % (what, left))


def run_kelm(args, stdin=b"", cwd=None, env=None):
    """kelm with `args` in WORK (or `cwd`), run to its end."""
    proc = subprocess.run([KELM] + args, input=stdin, capture_output=True,
                          cwd=cwd or WORK, env=env or host_env(), timeout=30)
    expect_no_socket_left("kelm %r" % (args,))
    return proc


def run_on_terminal(command, env):
    """`command` in WORK with its standard output a terminal, run to its end:
    its exit status and every byte it wrote there."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=subprocess.DEVNULL, cwd=WORK, env=env)
    os.close(slave)
    out = b""
    while True:
        try:
            if not select.select([master], [], [], 30)[0]:
                break
            chunk = os.read(master, 4096)
        except OSError:  # EIO once the terminal's last writer is gone
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    return proc.wait(timeout=30), out


def write_program(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def parse(line):
    fields = dict(word.split("=", 1) for word in line.split())
    return int(fields["err"]), int(fields["ch"]), int(fields["rec"]), fields["key"]


def ixsh_embedded(lines):
    out = subprocess.run([IXSH], input="".join(l + "\n" for l in lines), capture_output=True,
                         text=True, check=True, cwd=WORK, env=host_env()).stdout
    return [parse(l) for l in out.splitlines()]


def dump(name, leftovers_allowed=False):
    """ixcheck --dump of file `name` in WORK, which must be sound (or hold
    leftovers but no damage, as a killed program may leave): {key: record}."""
    path = os.path.join(WORK, name)
    proc = subprocess.run([IXCHECK, "--dump", path], capture_output=True, text=True)
    keys = {}
    for line in proc.stdout.splitlines():
        m = re.match(r"^(\d+) ([0-9a-f]+) ", line)
        if m:
            keys[bytes.fromhex(m.group(2)).decode("latin-1")] = int(m.group(1))
    only_leftovers = proc.returncode == 1 and "damage:" not in proc.stdout
    if proc.returncode != 0 and not (leftovers_allowed and only_leftovers):
        fail("ixcheck %s exited %d:\n%s%s" % (path, proc.returncode, proc.stdout, proc.stderr))
    return keys


class Host:
    """kelm with an ixsh child, fed one request line at a time."""

    def __init__(self, *switches, env=None):
        # No core files from a child that a passed-on SIGQUIT ends.
        self.proc = subprocess.Popen([KELM, IXSH] + list(switches), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, cwd=WORK, env=host_env(**(env or {})),
                                     preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE,
                                                                           (0, 0)))
        banner = self.proc.stdout.readline() + self.proc.stdout.readline()
        expect_equal(banner, MULTI if "/MU" in switches else SINGLE, "banner")

    def ask(self, line, timeout=None):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        if timeout is not None and not select.select([self.proc.stdout], [], [], timeout)[0]:
            self.proc.kill()
            fail("no answer to %r within %s s" % (line, timeout))
        return parse(self.proc.stdout.readline().decode())

    def finish(self):
        self.proc.stdin.close()
        rest = self.proc.stdout.read()
        expect_equal(self.proc.wait(timeout=30), 0, "kelm exit code")
        return rest


# ---------------------------------------------------------------------------

def case_command_line():
    """Banner texts, messages and exit status; the child's arguments and the
    channel count through the switches; BANNER and XPROGG silent."""
    write_program("probe", '#!/bin/sh\nfor a; do echo "[$a]"; done\n'
                  'echo "socket ${KELM_SOCKET:+set}"\necho fn=13 | "$PROBE_IXSH"\n')
    os.symlink("probe", os.path.join(WORK, "kv"))
    os.symlink("probe", os.path.join(WORK, "banner"))
    os.symlink(IXSH, os.path.join(WORK, "xprogg"))
    write_program("exit3", "#!/bin/sh\nexit 3\n")

    def probe_out(args, channels):
        lines = ["[%s]" % a for a in args] + ["socket set",
                 "err=0 ch=%d dup=hex:00 len=0 rec=0 key=hex:" % channels]
        return "".join(l + "\n" for l in lines).encode()

    # Exit status: the child's; 2 when no program is named, 127 when it is
    # not found.
    cases = [
        ([], SINGLE + UNABLE, 2),
        (["/MU"], MULTI + UNABLE, 2),
        (["/MU", "KV"], MULTI + UNABLE, 2),
        (["/20F", "probe"], SINGLE + UNABLE, 2),
        (["NOSUCH"], SINGLE + UNABLE, 127),
        (["exit3", "/mu"], MULTI, 3),
        (["KV", "XCONFG", "/MU", "/20F"], MULTI + probe_out(["XCONFG"], 20), 0),
        (["kv", "A", "/MU", "B"], MULTI + probe_out(["A"], 15), 0),
        (["PROBE", "/0F", "/100F", "/123F", "/07F", "x"],
         SINGLE + probe_out(["/0F", "/100F", "/123F"], 7), 0),
        (["probe", "a b", "/F", "/MUX", ""], SINGLE + probe_out(["a b", "/F", "/MUX", ""], 15), 0),
        (["BANNER", "one", "/MU"], probe_out(["one"], 15), 0),
        (["BaNNeR.EXE"], SINGLE + probe_out([], 15), 0),  # only the name itself is silent
        (["Banner"], probe_out([], 15), 0),
        (["NOSUCH", "x"], SINGLE + UNABLE, 127),
    ]
    for args, want, code in cases:
        proc = run_kelm(args)
        expect_equal(proc.stdout, want, "stdout of kelm %r" % (args,))
        expect_equal(proc.returncode, code, "exit status of kelm %r" % (args,))

    # xprogg in lower case with /MU: silent and single-user. A read miss on
    # one channel reserves the key only in multi-user mode, where a second
    # channel's first then finds it with record 0. The embedded engine of
    # ixsh takes the mode from --mu.
    script = "fn=2 file=%s ch=0\nfn=4 key=abc\nfn=2 ch=0\nfn=8\n"
    for command, banner, first in [([KELM, "xprogg", "/MU"], b"", (4, 32500)),
                                   ([KELM, IXSH, "/MU"], MULTI, (0, 0)),
                                   ([KELM, IXSH], SINGLE, (4, 32500)),
                                   ([IXSH, "--mu"], b"", (0, 0)),
                                   ([IXSH], b"", (4, 32500))]:
        path = "mode%d.kys" % len(os.listdir(WORK))
        ixsh_embedded(["fn=1 file=%s len=3 dup=U" % path])
        proc = subprocess.run(command, input=(script % path).encode(), capture_output=True,
                              cwd=WORK, env=host_env(), timeout=30)
        expect_equal(proc.stdout[:len(banner)], banner, "banner of %r" % (command,))
        answers = [parse(l) for l in proc.stdout[len(banner):].decode().splitlines()]
        expect_equal([(a[0], a[2]) for a in answers],
                     [(0, 0), (4, 0), (0, 0), first], "answers of %r" % (command,))
    expect_no_socket_left("mode runs")

    for word, text in [("--help", b"Usage: kelm"), ("-h", b"Usage: kelm"),
                       ("--version", b"kelm (KORVAN for Linux) ")]:
        proc = run_kelm([word])
        if not proc.stdout.startswith(text) or proc.returncode != 0:
            fail("kelm %s printed %r" % (word, proc.stdout))

    # Why a program did not start goes to standard error, on a line of its
    # own; standard output is as above.
    with open(os.path.join(WORK, "plain"), "w") as f:
        f.write("echo not run\n")
    for args, why in [([], b"no program named; kelm --help tells how to name one"),
                      (["NOSUCH", "x"], b"NOSUCH: program not found"),
                      (["plain"], b"plain: not an executable file")]:
        proc = run_kelm(args)
        expect_equal(proc.stdout, SINGLE + UNABLE, "stdout of kelm %r" % (args,))
        expect_equal(proc.stderr, b"\nkelm: " + why + b"\n", "stderr of kelm %r" % (args,))


def case_exit_status():
    """kelm ends as a shell does after running its child: with the child's
    exit status, 128 + N when signal N ended it, 127 when the program is not
    found, 126 when it cannot run, 2 when none is named, 1 when kelm itself
    fails (here: no place for its socket, every base read-only). The screen
    texts stay as they are; -q changes none of the statuses."""
    write_program("exit0", "#!/bin/sh\nexit 0\n")
    write_program("exit5", "#!/bin/sh\nexit 5\n")
    write_program("exit255", "#!/bin/sh\nexit 255\n")
    write_program("killed", "#!/bin/sh\nkill -KILL $$\n")
    write_program("terminated", "#!/bin/sh\nkill -TERM $$\n")
    with open(os.path.join(WORK, "plain"), "w") as f:
        f.write("exit 0\n")
    with open(os.path.join(WORK, "notelf"), "wb") as f:
        f.write(b"\x7fELF\x02\x01\x01garbage")
    os.chmod(os.path.join(WORK, "notelf"), 0o755)

    # kelm in a mount namespace of its own whose /tmp is read-only (bound
    # onto itself, so that what lies there, the build perhaps, stays
    # visible), with no other base for its socket directory.
    no_socket = ["unshare", "--mount", "sh", "-c",
                 'mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && exec "$0" "$@"']
    can_unshare = subprocess.run(no_socket + ["true"], capture_output=True).returncode == 0
    socket_failed = (b"kelm: no index service: cannot create a directory under /tmp: "
                     b"Read-only file system\n")

    cases = [
        (["exit0"], None, 0, SINGLE, b""),
        (["exit5"], None, 5, SINGLE, b""),
        (["exit255", "/MU"], None, 255, MULTI, b""),
        (["killed"], None, 128 + signal.SIGKILL, SINGLE, b""),
        (["terminated"], None, 128 + signal.SIGTERM, SINGLE, b""),
        (["NOSUCH"], None, 127, SINGLE + UNABLE, b"\nkelm: NOSUCH: program not found\n"),
        (["plain"], None, 126, SINGLE + UNABLE, b"\nkelm: plain: not an executable file\n"),
        (["notelf"], None, 126, SINGLE + UNABLE,
         b"\nkelm: notelf: cannot start: Exec format error\n"),
        ([], None, 2, SINGLE + UNABLE,
         b"\nkelm: no program named; kelm --help tells how to name one\n"),
        (["exit5"], no_socket, 1, SINGLE + UNABLE, socket_failed),
        (["-q", "exit5"], None, 5, b"", b""),
        (["-q", "NOSUCH"], None, 127, b"", b"kelm: NOSUCH: program not found\n"),
        (["-q"], None, 2, b"", b"kelm: no program named; kelm --help tells how to name one\n"),
        (["-q", "exit5"], no_socket, 1, b"", socket_failed),
    ]
    env = host_env()
    for args, runner, code, out, err in cases:
        if runner is not None and not can_unshare:
            print("left out: kelm %r without a place for its socket (unshare --mount refused)"
                  % (args,))
            continue
        run_env = dict(env)
        if runner is not None:
            run_env.pop("XDG_RUNTIME_DIR")
            run_env.pop("TMPDIR", None)
        proc = subprocess.run((runner or []) + [KELM] + args, capture_output=True, cwd=WORK,
                              env=run_env, timeout=30)
        expect_no_socket_left("kelm %r" % (args,))
        what = "kelm %r%s" % (args, " with a read-only /tmp" if runner else "")
        expect_equal(proc.returncode, code, "exit status of " + what)
        expect_equal(proc.stdout, out, "stdout of " + what)
        expect_equal(proc.stderr, err, "stderr of " + what)


def case_quiet():
    """kelm -q: standard output holds only what the program wrote, also on a
    terminal (no clear sequence, no banner); the mode is as the switches
    say, and a failure's reason still goes to standard error."""
    write_program("report", "#!/bin/sh\necho \"report $*\"\nprintf 'fn=99\\n' | \"$PROBE_IXSH\"\n")
    for option in ["-q", "--quiet"]:
        proc = run_kelm([option, "report", "a", "/MU", "b"])
        expect_equal((proc.returncode, proc.stdout, proc.stderr),
                     (0, b"report a\nerr=1 ch=0 dup=hex:00 len=0 rec=0 key=hex:\n", b""),
                     "kelm %s report" % option)

    # Multi-user mode still: a read miss reserves the key, so that a second
    # channel's first finds it with record 0.
    ixsh_embedded(["fn=1 file=quiet.kys len=3 dup=U"])
    proc = run_kelm(["-q", IXSH, "/MU"],
                    stdin=b"fn=2 file=quiet.kys ch=0\nfn=4 key=abc\nfn=2 ch=0\nfn=8\n")
    answers = [parse(l) for l in proc.stdout.decode().splitlines()]
    expect_equal([(a[0], a[2]) for a in answers], [(0, 0), (4, 0), (0, 0), (0, 0)],
                 "answers of kelm -q ixsh /MU")

    # On a terminal whose type has a clear sequence.
    code, out = run_on_terminal([KELM, "-q", "report"], host_env(TERM="xterm"))
    expect_equal(code, 0, "exit status on a terminal")
    expect_equal(out, b"report \r\nerr=1 ch=0 dup=hex:00 len=0 rec=0 key=hex:\r\n",
                 "kelm -q on a terminal")


def case_terminal():
    """On a terminal the banner starts with the terminal's own clear sequence
    (plain attributes, then clear); a terminal type without one gets none."""
    def tput(term, capability, *options):
        return subprocess.run(["tput"] + list(options) + ["-T", term, capability],
                              capture_output=True).stdout

    for term in ["xterm", "vt100", "linux", "dumb", None]:
        want = b""
        if term is not None:
            clear = tput(term, "clear", "-x")  # -x: the screen only, not the scrollback
            if clear:
                want = tput(term, "sgr0") + clear
        env = host_env()
        env.pop("TERM", None)
        if term is not None:
            env["TERM"] = term
        code, out = run_on_terminal([KELM], env)
        expect_equal(code, 2, "exit status on a terminal, no program named")
        # The terminal turns "\n" into "\r\n" on output.
        expect_equal(out, want + (SINGLE + UNABLE).replace(b"\n", b"\r\n"),
                     "banner on a %s terminal" % term)


def case_service_script():
    """A request script through kelm's service gives the embedded shell's
    results; with KELM_SOCKET set, ixsh refuses the embedded engine's options."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "ixsh", "basic.in")) as f:
        script = f.read().replace("@DIR@", WORK)
    with open(os.path.join(here, "..", "ixsh", "basic.out"), "rb") as f:
        expected = f.read()
    proc = run_kelm([IXSH], stdin=script.encode())
    expect_equal(proc.stdout, SINGLE + expected, "results through the service")
    expect_equal(proc.returncode, 0, "exit code")
    for option in ["--channels", "--mu"]:
        proc = run_kelm([IXSH, option, "3"] if option == "--channels" else [IXSH, option])
        expect_equal(proc.stdout, SINGLE, "stdout with %s" % option)
        if b"KELM_SOCKET" not in proc.stderr:
            fail("ixsh %s under kelm said %r" % (option, proc.stderr))


def case_shared_channels():
    """The channel table is the host's: two programs in a row work on the
    channel the first one opened, neither closes it, and the host closes
    every channel when its child ends (the file is then sound and complete).
    The child also sees that the host still has the file open."""
    path = "Shared.KYS"
    ixsh_embedded(["fn=1 file=%s len=4 dup=D" % path])
    with open(os.path.join(WORK, "part1"), "w") as f:
        f.write("fn=2 file=shared.kys ch=0\n")
        f.writelines("fn=10 key=a%03d rec=%d\n" % (i, i + 1) for i in range(200))
    with open(os.path.join(WORK, "part2"), "w") as f:  # channel 0, as the block starts
        f.writelines("fn=10 key=b%03d rec=%d\n" % (i, i + 1) for i in range(200))
    write_program("both", '#!/bin/sh\n"$PROBE_IXSH" < part1 > out1\n"$PROBE_IXSH" < part2 > out2\n'
                  'ls -l /proc/$PPID/fd | grep -c Shared.KYS\n')
    for switches in [[], ["/MU"]]:
        proc = run_kelm(["both"] + switches)
        expect_equal(proc.stdout, (MULTI if switches else SINGLE) + b"1\n",
                     "kelm both %r" % switches)
        for out in ["out1", "out2"]:
            with open(os.path.join(WORK, out)) as f:
                expect_equal({parse(l)[0] for l in f}, {0}, "errors of %s" % out)
        expect_equal(len(dump(path)), 400, "keys on file")
        if not switches:
            os.unlink(os.path.join(WORK, path))
            ixsh_embedded(["fn=1 file=%s len=4 dup=D" % path])


def case_signals():
    """SIGINT, SIGTERM and SIGHUP sent to kelm while its child works, every
    other signal that would end it (SIGUSR1, SIGQUIT, ...), and a terminal's
    Ctrl-C and hang-up: every channel is closed at once, the service and its
    socket are gone, the signal reaches the child, and kelm ends once the
    child has, with the child's exit status. After a SIGKILL the next kelm
    removes the directory."""
    for sig in [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGUSR1, signal.SIGUSR2,
                signal.SIGQUIT, signal.SIGALRM, signal.SIGXCPU, signal.SIGRTMIN + 3]:
        name = "signal %d" % sig
        path = "sig%d.kys" % sig
        ixsh_embedded(["fn=1 file=%s len=5 dup=U" % path])
        host = Host()
        expect_equal(host.ask("fn=2 file=%s ch=0" % path.upper())[0], 0, "open")
        for i in range(300):
            expect_equal(host.ask("fn=10 key=k%04d rec=%d" % (i, i + 1))[0], 0, "write")
        dirs = os.listdir(RUN)
        expect_equal(len(dirs), 1, "service directories while kelm runs")
        mode = os.stat(os.path.join(RUN, dirs[0])).st_mode
        expect_equal(stat.S_IMODE(mode), 0o700, "service directory mode")
        host.proc.send_signal(sig)
        code = host.proc.wait(timeout=30)
        if code < 0:
            host.proc.stdin.close()  # ends the child a killed kelm leaves behind
        # The signal passed on ended the child; kelm ends as it did.
        expect_equal(code, 128 + sig, "kelm exit status after %s" % name)
        expect_equal(host.proc.stdout.read(), b"", "output after %s" % name)
        expect_no_socket_left(name)
        expect_equal(len(dump(path)), 300, "keys after %s" % name)

    # SIGKILL cannot be handled: the directory stays behind until the next
    # kelm of the same user starts.
    host = Host()
    expect_equal(host.ask("fn=99")[0], 1, "a request before SIGKILL")
    left = os.listdir(RUN)
    host.proc.kill()
    host.proc.wait(timeout=30)
    host.proc.stdin.close()
    host.proc.stdout.close()
    expect_equal(os.listdir(RUN), left, "what a killed kelm leaves")
    run_kelm([IXSH])  # checks that nothing is left

    # The terminal's own signals (Ctrl-C, hang-up) reach kelm and its child
    # together, as the foreground process group of the terminal's session.
    for event in ["interrupt", "hang-up"]:
        path = "tty%s.kys" % event[0]
        ixsh_embedded(["fn=1 file=%s len=5 dup=U" % path])
        master, slave = pty.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        proc = subprocess.Popen([KELM, IXSH], stdin=slave, stdout=slave, stderr=slave, cwd=WORK,
                                env=host_env(TERM="dumb"), start_new_session=True,
                                preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        script = "fn=2 file=%s ch=0\n" % path.upper()
        script += "".join("fn=10 key=k%04d rec=%d\n" % (i, i + 1) for i in range(100))
        os.write(master, script.encode())
        out = b""
        while out.count(b"err=") < 101:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                fail("%s: no answers from kelm on a terminal: %r" % (event, out))
            out += os.read(master, 65536)
        expect_equal(set(re.findall(rb"err=(-?\d+)", out)), {b"0"}, "answers before the %s" % event)
        if event == "interrupt":
            os.write(master, b"\x03")
            expect_equal(proc.wait(timeout=30), 128 + signal.SIGINT,
                         "kelm exit status after Ctrl-C")
            os.close(master)
        else:
            os.close(master)
            # The hang-up signals the controlling process, kelm; the child
            # reads the end of its input and ends with 0.
            expect_equal(proc.wait(timeout=30), 0, "kelm exit status after a hang-up")
        expect_no_socket_left(event)
        expect_equal(len(dump(path)), 100, "keys after the %s" % event)

    # A child that ignores the signal outlives the service: its next request
    # finds no service (-1), and kelm ends when it does.
    write_program("stubborn", "#!/bin/sh\ntrap '' TERM\nexec \"$PROBE_IXSH\"\n")
    proc = subprocess.Popen([KELM, "stubborn"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=WORK, env=host_env())
    expect_equal(proc.stdout.readline() + proc.stdout.readline(), SINGLE, "banner")
    proc.stdin.write(b"fn=99\n")
    proc.stdin.flush()
    expect_equal(parse(proc.stdout.readline().decode())[0], 1, "a request before SIGTERM")
    proc.send_signal(signal.SIGTERM)
    # The socket goes before kelm waits for the child.
    for _ in range(3000):
        if not os.listdir(RUN):
            break
        select.select([], [], [], 0.01)
    expect_no_socket_left("SIGTERM to a host whose child ignores it")
    proc.stdin.write(b"fn=99\n")
    proc.stdin.flush()
    expect_equal(parse(proc.stdout.readline().decode())[0], -1, "a request after SIGTERM")
    proc.stdin.close()
    expect_equal(proc.wait(timeout=30), 0, "exit code")
    proc.stdout.close()
    proc.stderr.close()


def seqpacket(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(path)
    s.settimeout(30)
    return s


def request_frame(function):
    frame = bytearray(REQUEST_SIZE)
    frame[45:47] = function.to_bytes(2, "little")
    return bytes(frame)


def case_security():
    """The socket's directory is private; a message of the wrong size closes
    only its own connection; a peer of another user is refused (when the test
    can take another user id); the socket goes away when kelm ends."""
    write_program("wait_stdin", '#!/bin/sh\necho "$KELM_SOCKET"\nread line\n')
    proc = subprocess.Popen([KELM, "wait_stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            cwd=WORK, env=host_env())
    expect_equal(proc.stdout.readline() + proc.stdout.readline(), SINGLE, "banner")
    path = proc.stdout.readline().decode().strip()
    directory = os.path.dirname(path)
    expect_equal(os.path.dirname(directory), RUN, "socket directory's parent")
    expect_equal(stat.S_IMODE(os.stat(directory).st_mode), 0o700, "socket directory mode")
    if not stat.S_ISSOCK(os.stat(path).st_mode):
        fail("%s is not a socket" % path)

    good = seqpacket(path)
    good.send(request_frame(99))
    reply = good.recv(REPLY_SIZE + 1)
    expect_equal((len(reply), reply[117:119]), (REPLY_SIZE, b"\x01\x00"), "reply to code 99")
    for size in [0, 1, REQUEST_SIZE - 1, REQUEST_SIZE + 1, 65536]:
        bad = seqpacket(path)
        bad.send(b"\x07" * size)
        expect_equal(bad.recv(REPLY_SIZE + 1), b"", "answer to a %d-byte message" % size)
        bad.close()
        good.send(request_frame(0))
        expect_equal(len(good.recv(REPLY_SIZE + 1)), REPLY_SIZE, "the other connection")

    if os.geteuid() == 0:
        # Open every directory on the way up, so that only the peer check
        # stands between another user and the service.
        opened = [WORK, RUN, directory]
        for d in opened:
            os.chmod(d, 0o755)
        os.chmod(path, 0o777)
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                os.setgid(65534)
                os.setuid(65534)
                try:
                    s = seqpacket(path)
                except OSError:
                    os._exit(3)  # could not even connect: the test is void
                try:
                    s.send(request_frame(99))
                    code = 0 if s.recv(REPLY_SIZE + 1) == b"" else 2
                except OSError:
                    code = 0
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        expect_equal(os.waitstatus_to_exitcode(status), 0, "another user's connection refused")
        for d in opened:
            os.chmod(d, 0o700)
        good.send(request_frame(99))
        expect_equal(len(good.recv(REPLY_SIZE + 1)), REPLY_SIZE, "own connection after that")

    proc.stdin.write(b"\n")
    proc.stdin.close()
    expect_equal(proc.wait(timeout=30), 0, "exit code")
    proc.stdout.close()
    good.close()
    expect_no_socket_left("end of kelm")
    if os.path.exists(directory):
        fail("%s still exists" % directory)

    # A program that cannot be started after the socket was made.
    with open(os.path.join(WORK, "notaprogram"), "wb") as f:
        f.write(b"\x7fELF\x02\x01\x01garbage")
    os.chmod(os.path.join(WORK, "notaprogram"), 0o755)
    proc = run_kelm(["notaprogram"])
    expect_equal(proc.stdout, SINGLE + UNABLE, "a program that cannot start")
    expect_equal(proc.stderr, b"\nkelm: notaprogram: cannot start: Exec format error\n",
                 "why it did not start")


def case_trace():
    """KELM_TRACE: every request served, from two programs one after the
    other, is in the trace as a request line with its answer as a comment;
    ixsh fed the trace on a copy of the files gives the same answers and
    leaves the same files. The trace is private, appended to, and only a
    regular file named without a symbolic link is written."""
    work, copy = os.path.join(WORK, "traced"), os.path.join(WORK, "copy")
    os.mkdir(work)
    subprocess.run([IXSH], input=b"fn=1 file=names.kys len=6 dup=D\n", cwd=work, check=True,
                   capture_output=True)
    shutil.copytree(work, copy)
    part1 = ["fn=2 file=NAMES.KYS ch=0"] + ["fn=10 key=k%03d rec=%d" % (i, i) for i in range(40)]
    part1 += ["fn=10 key=k001 rec=1", "fn=4 key=k005 rec=0", "fn=6", "fn=16 key=03", "fn=17",
              "fn=11 key=k007 rec=7", "fn=99", "fn=9", "fn=7", "fn=2 file=missing.kys"]
    part2 = ["fn=2 file=names.kys ch=0", "fn=10 key=zz rec=500", "fn=8", "fn=13", "fn=2", "fn=4"]
    for name, lines in [("part1", part1), ("part2", part2)]:
        with open(os.path.join(work, name), "w") as f:
            f.writelines(l + "\n" for l in lines)
    write_program("traced/both", '#!/bin/sh\n"$PROBE_IXSH" < part1\n"$PROBE_IXSH" < part2\n')
    trace = os.path.join(WORK, "trace")
    old_umask = os.umask(0)
    try:
        proc = run_kelm(["both"], cwd=work, env=host_env(KELM_TRACE=trace))
    finally:
        os.umask(old_umask)
    expect_equal(proc.stderr, b"", "kelm's standard error")
    answers = proc.stdout[len(SINGLE):].decode().splitlines()
    expect_equal(len(answers), len(part1) + len(part2), "answers")
    expect_equal(stat.S_IMODE(os.stat(trace).st_mode), 0o600, "mode of the trace")

    with open(trace) as f:
        lines = f.read().splitlines()
    expect_equal(lines[0], "# kelm %s: 15 channels, single-user mode; replay on a copy of the "
                 "files with: ixsh --channels 15 < TRACE" % lines[0].split()[2][:-1], "first line")
    requests, comments = lines[1::2], lines[2::2]
    expect_equal(len(requests), len(answers), "requests in the trace")
    expect_equal([c.rsplit(" connection=", 1)[0] for c in comments], ["# " + a for a in answers],
                 "answers in the trace")
    expect_equal([c.rsplit("=", 1)[1] for c in comments],
                 ["1"] * len(part1) + ["2"] * len(part2), "connections")
    if not all(re.match(r"fn=-?\d+ file=\S* dup=\S+ ch=-?\d+ len=-?\d+ key=\S* rec=-?\d+$", r)
               for r in requests):
        fail("request lines without all seven names: %r" % requests[:3])

    replay = subprocess.run([IXSH, "--channels", "15"], stdin=open(trace), capture_output=True,
                            text=True, cwd=copy, env=host_env())
    expect_equal(replay.stdout.splitlines(), answers, "answers of the replay")
    for name in ["names.kys"]:
        with open(os.path.join(work, name), "rb") as a, open(os.path.join(copy, name), "rb") as b:
            if a.read() != b.read():
                fail("%s differs after the replay" % name)

    # A second run appends; a symbolic link, a FIFO and a directory are
    # refused at once, and kelm serves on without a trace.
    before = os.path.getsize(trace)
    run_kelm([IXSH], stdin=b"fn=99\n", env=host_env(KELM_TRACE=trace))
    with open(trace) as f:
        added = f.read()[before:].splitlines()
    expect_equal(len(added), 3, "lines a second run added")
    os.symlink(trace, os.path.join(WORK, "link"))
    os.mkfifo(os.path.join(WORK, "fifo"))
    for target, why in [("link", b"a symbolic link is not followed"),
                        ("fifo", b"not a regular file"), ("traced", b"not a regular file")]:
        path = os.path.join(WORK, target)
        proc = run_kelm([IXSH], stdin=b"fn=99\n", env=host_env(KELM_TRACE=path))
        expect_equal(proc.stdout, SINGLE + b"err=1 ch=0 dup=hex:00 len=0 rec=0 key=hex:\n",
                     "kelm with KELM_TRACE=%s" % target)
        expect_equal(proc.stderr, b"kelm: KELM_TRACE=" + path.encode() + b": " + why +
                     b"; requests are not traced\n", "stderr with KELM_TRACE=%s" % target)
    expect_equal(os.path.getsize(trace), before + len("\n".join(added)) + 1, "trace after refusals")


def skip(reason):
    """Ends the case as skipped, with its reason as GoogleTest gives one."""
    print("%s: Skipped\n%s" % (sys.argv[4], reason))
    sys.exit(77)


def case_trace_full_disk():
    """A trace on a file system that fills up (a tmpfs of 16 KiB mounted
    here) ends at a whole record, says once that tracing stops, and replays
    in ixsh without a request nobody sent."""
    disk = os.path.join(WORK, "disk")
    os.mkdir(disk)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k,mode=0700", "tmpfs", disk],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        skip("mounting a tmpfs refused: " + (mounted.stderr.strip() or "exit %d" % mounted.returncode))
    try:
        work, copy = os.path.join(WORK, "files"), os.path.join(WORK, "copy")
        os.mkdir(work)
        subprocess.run([IXSH], input=b"fn=1 file=full.kys len=30 dup=U\n", cwd=work, check=True,
                       capture_output=True)
        shutil.copytree(work, copy)
        script = ["fn=2 file=FULL.KYS ch=0"]
        script += ["fn=10 key=KEY%05d%s rec=%d" % (i, "x" * (i % 17), i) for i in range(400)]
        trace = os.path.join(disk, "trace")
        proc = run_kelm([IXSH], stdin="".join(l + "\n" for l in script).encode(), cwd=work,
                        env=host_env(KELM_TRACE=trace))
        answers = proc.stdout[len(SINGLE):].decode().splitlines()
        expect_equal(len(answers), len(script), "answers: every request served")
        expect_equal(proc.stderr, ("\nkelm: KELM_TRACE=%s: cannot write: No space left on device; "
                                   "tracing stops\n" % trace).encode(), "kelm's standard error")
        with open(trace, "rb") as f:
            traced = f.read().decode()
    finally:
        subprocess.run(["umount", disk], check=True)
    if not traced.endswith("\n"):
        fail("the trace ends inside a line: %r" % traced[-60:])
    lines = traced.splitlines()[1:]
    requests, comments = lines[0::2], lines[1::2]
    if not 0 < len(comments) < len(script):
        fail("expected a trace cut short, got %d of %d requests" % (len(comments), len(script)))
    expect_equal(len(requests), len(comments), "every request with its answer")
    whole = r"fn=-?\d+ file=\S* dup=\S+ ch=-?\d+ len=-?\d+ key=\S* rec=-?\d+$"
    if not all(re.match(whole, r) for r in requests):
        fail("request lines cut short: %r" % [r for r in requests if not re.match(whole, r)])
    expect_equal([c.rsplit(" connection=", 1)[0] for c in comments],
                 ["# " + a for a in answers[:len(comments)]], "answers in the trace")
    replay = subprocess.run([IXSH, "--channels", "15"], input=traced, capture_output=True,
                            text=True, cwd=copy, env=host_env())
    expect_equal(replay.stdout.splitlines(), answers[:len(requests)],
                 "answers of the replay: only the requests traced")


def two_hosts_on(path):
    """Two hosts in multi-user mode, each with the new file `path` (key
    length 3, unique keys) open on its channel 0."""
    ixsh_embedded(["fn=1 file=%s len=3 dup=U" % path])
    hosts = Host("/MU"), Host("/MU")
    for h in hosts:
        expect_equal(h.ask("fn=2 file=%s ch=0" % path.upper())[0], 0, "open")
    return hosts


def case_multi_user_two_programs():
    """Two hosts in multi-user mode on one file: A's read key of a missing
    unique key reserves it; B then reads 27 and writes 9; A writes it with
    record 25; B reads record 25."""
    path = "two.kys"
    a, b = two_hosts_on(path)
    expect_equal(a.ask("fn=4 key=abc rec=0")[0], 4, "A: read key of a missing key")
    expect_equal(b.ask("fn=4 key=abc rec=0")[0], 27, "B: read key of the reserved key")
    expect_equal(b.ask("fn=10 key=abc rec=31")[0], 9, "B: write key of the reserved key")
    expect_equal(a.ask("fn=10 key=abc rec=25")[0], 0, "A: write key")
    got = b.ask("fn=4 key=abc rec=0")
    expect_equal((got[0], got[2], got[3]), (0, 25, "hex:616263"), "B: read key")
    for h in (a, b):
        expect_equal(h.finish(), b"", "rest of output")
    expect_equal(dump(path), {"abc": 25}, "keys on file")
    expect_no_socket_left("two hosts")


def case_multi_user_read_then_write():
    """The suite's usual pattern in multi-user mode: read key of a missing key
    (which reserves it), then write key of it, for K001..K400 in ascending
    order. Every write is acknowledged, every key reads back afterwards, and
    the tree keeps the height of plain ascending writes."""
    path = "ascending.kys"
    ixsh_embedded(["fn=1 file=%s len=20 dup=U" % path])
    keys = ["K%03d" % i for i in range(1, 401)]
    script = ["fn=2 file=%s ch=0" % path.upper()]
    for i, key in enumerate(keys, 1):
        script += ["fn=4 key=%s rec=0" % key, "fn=10 key=%s rec=%d" % (key, i)]
    script += ["fn=4 key=%s rec=0" % key for key in keys] + ["fn=8"]
    proc = run_kelm([IXSH, "/MU"], stdin="".join(l + "\n" for l in script).encode())
    expect_equal(proc.stdout[:len(MULTI)], MULTI, "banner")
    answers = [parse(l) for l in proc.stdout[len(MULTI):].decode().splitlines()]
    expect_equal(len(answers), len(script), "answers")
    expect_equal(answers[0][0], 0, "open")
    pairs = answers[1:1 + 2 * len(keys)]
    expect_equal([a[0] for a in pairs[0::2]], [4] * len(keys), "read key of each missing key")
    expect_equal([a[0] for a in pairs[1::2]], [0] * len(keys), "write key after the read")
    reads = answers[1 + 2 * len(keys):-1]
    expect_equal([(a[0], a[2]) for a in reads], [(0, i) for i in range(1, 401)],
                 "read key of every key afterwards")
    expect_equal(answers[-1][:3:2], (0, 1), "first")
    on_file = dump(path)
    want = {key.ljust(20, "\0"): i for i, key in enumerate(keys, 1)}
    if on_file != want:
        fail("keys on file: %d of %d as written" %
             (len(set(on_file.items()) & set(want.items())), len(want)))
    summary = subprocess.run([IXCHECK, os.path.join(WORK, path)], capture_output=True,
                             text=True).stdout.splitlines()[-1]
    height = int(summary.rsplit(" ", 1)[1])
    if height > 3:  # plain ascending writes of 400 keys of 9 per node: 3 levels
        fail("tree height %d after the read-then-write pattern: %s" % (height, summary))


def stop_while_waiting(host, line, what):
    """Sends `line` to `host`, where it is to wait for a header lock that
    another program holds, then SIGTERM: kelm must end at once (within 2 s)
    with 128 + SIGTERM, leaving its output to nobody."""
    host.proc.stdin.write(line.encode() + b"\n")
    host.proc.stdin.flush()
    if select.select([host.proc.stdout], [], [], 0.3)[0]:
        fail("%s answered while the lock was held: %r" % (what, host.proc.stdout.readline()))
    start = time.monotonic()
    host.proc.send_signal(signal.SIGTERM)
    try:
        code = host.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        host.proc.kill()
        fail("kelm ignored SIGTERM while %s waited for the lock" % what)
    expect_equal(code, 128 + signal.SIGTERM, "exit status after SIGTERM")
    if time.monotonic() - start > 2:
        fail("kelm took %.1f s to end" % (time.monotonic() - start))
    host.proc.stdout.close()
    host.proc.stdin.close()


def case_multi_user_close_wait():
    """Multi-user close needs the header lock only to remove a pending
    reservation: without one it closes at once while another program holds
    the lock; with one it waits, and SIGTERM still ends kelm promptly, with
    the reservation left in the file as at the host's end."""
    path = "wait.kys"
    a, b = two_hosts_on(path)
    expect_equal(a.ask("fn=4 key=abc rec=0")[0], 4, "A: read key of a missing key")
    with open(os.path.join(WORK, path), "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 256, 0)
        expect_equal(b.ask("fn=3", timeout=2)[0], 0, "B: close without a reservation")
        stop_while_waiting(a, "fn=3", "A's close")
    expect_equal(len(os.listdir(RUN)), 1, "service directories once A has ended")
    expect_equal(b.finish(), b"", "rest of B's output")
    expect_equal(dump(path), {"abc": 0}, "the reservation stays in the file")


def case_multi_user_stress():
    """Four hosts in multi-user mode, two meeting in the local lock and two
    with the byte-range lock only, write and delete their own keys in one
    file at once while reading everybody's, and now and then scan the whole
    file; no request answers 27 (each waits its turn), and afterwards the
    file is sound and holds exactly the keys acknowledged and not deleted
    since."""
    path = "stress.kys"
    ixsh_embedded(["fn=1 file=%s len=6 dup=U" % path])
    rng = random.Random(int(os.environ.get("STRESS_SEED", "2024")))
    hosts = 4
    scripts = []
    for h in range(hosts):
        ops = []
        for _ in range(3000):
            r = rng.random()
            key = "h%dk%03d" % (h, rng.randrange(300))
            if r < 0.5:
                ops.append(("put", key, rng.randrange(1, 30000)))
            elif r < 0.75:
                ops.append(("del", key, 0))
            elif r < 0.77:  # holds the header lock over the whole tree
                ops.append(("scan", "k%d" % rng.randrange(10), 0))
            else:  # sequential reads never reserve a key
                other = "h%dk%03d" % (rng.randrange(hosts), rng.randrange(300))
                ops.append(("read", other, 0))
        scripts.append(ops)

    # Half the hosts meet in the local lock, half take the byte-range lock only.
    procs = [subprocess.Popen([KELM, IXSH, "/MU"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              cwd=WORK, env=host_env(KORVAN_NO_LOCAL_LOCK=str(h % 2)))
             for h in range(hosts)]

    def feed(proc, ops):
        proc.stdin.write(("fn=2 file=%s ch=0\n" % path.upper()).encode())
        for op, key, rec in ops:
            fn = {"put": 10, "del": 11, "read": 12, "scan": 16}[op]
            proc.stdin.write(("fn=%d key=%s rec=%d\n" % (fn, key, rec)).encode())
        proc.stdin.close()

    feeders = [threading.Thread(target=feed, args=(p, s)) for p, s in zip(procs, scripts)]
    for t in feeders:
        t.start()
    outputs = [p.stdout.read() for p in procs]
    for t in feeders:
        t.join()
    for p in procs:
        expect_equal(p.wait(timeout=60), 0, "kelm exit code")

    expected = {}
    locked = 0
    for h, (out, ops) in enumerate(zip(outputs, scripts)):
        expect_equal(out[:len(MULTI)], MULTI, "banner")
        answers = [parse(l) for l in out[len(MULTI):].decode().splitlines()]
        expect_equal(len(answers), len(ops) + 1, "answers of host %d" % h)
        expect_equal(answers[0][0], 0, "open of host %d" % h)
        model, acknowledged = {}, 0
        for (op, key, rec), (err, _, rec_out, _) in zip(ops, answers[1:]):
            what = "host %d: %s %s answered %d" % (h, op, key, err)
            if err == 27:
                locked += 1
                continue
            if op == "put":
                if err != (9 if key in model else 0):
                    fail(what)
                if err == 0:
                    model[key] = rec
                    acknowledged += 1
            elif op == "del":
                if err != (0 if key in model else 13):
                    fail(what)
                model.pop(key, None)
            elif op == "scan":
                if err != 4:
                    fail(what)
            elif err not in (0, 4) or (err == 0 and rec_out == 0):
                fail(what)
        if acknowledged == 0:
            fail("host %d had no write acknowledged" % h)
        expected.update(model)
    expect_equal(dump(path), expected, "keys on file")
    expect_no_socket_left("four hosts")
    expect_equal(locked, 0, "requests that ended with 27")


def case_multi_user_lock_wait():
    """A request of multi-user mode waits for a header lock that another
    program holds: one let go within the wait is answered as usual, one held
    longer than KELM_LOCK_WAIT seconds gets 27 once they have passed, and a
    stop signal ends a host whose request waits at once. A KELM_LOCK_WAIT
    that is no number of seconds is named on standard error, and the
    default kept."""
    path = "held.kys"
    ixsh_embedded(["fn=1 file=%s len=6 dup=U" % path])
    patient, hurried = Host("/MU"), Host("/MU", env={"KELM_LOCK_WAIT": "0.3"})
    for h in (patient, hurried):
        expect_equal(h.ask("fn=2 file=HELD.KYS ch=0")[0], 0, "open")
    with open(os.path.join(WORK, path), "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 256, 0)
        letting_go = threading.Timer(0.3, lambda: fcntl.lockf(held, fcntl.LOCK_UN, 256, 0))
        start = time.monotonic()
        letting_go.start()
        expect_equal(patient.ask("fn=10 key=abc rec=1", timeout=10)[0], 0,
                     "write key while a program holds the lock for 0.3 s")
        if time.monotonic() - start < 0.2:
            fail("the write key did not wait for the lock")
        letting_go.join()
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 256, 0)
        for line in ["fn=4 key=abc rec=0", "fn=10 key=abd rec=2", "fn=8"]:
            start = time.monotonic()
            expect_equal(hurried.ask(line, timeout=10)[0], 27, "%r past its 0.3 s" % line)
            if time.monotonic() - start < 0.3:
                fail("%r answered 27 after %.2f s" % (line, time.monotonic() - start))
        stop_while_waiting(patient, "fn=4 key=abc rec=0", "a read key")
    expect_equal(hurried.ask("fn=4 key=abc rec=0")[:3:2], (0, 1), "read key once the lock is free")
    expect_equal(hurried.finish(), b"", "rest of output")
    proc = run_kelm([IXSH, "/MU"], stdin=b"fn=13\n", env=host_env(KELM_LOCK_WAIT="soon"))
    expect_equal(proc.stderr, b"\nkelm: KELM_LOCK_WAIT=soon: not a number of seconds from 0 to "
                 b"3600; requests wait 5 s for a file's lock\n", "standard error")


def case_multi_user_kill():
    """Four hosts in multi-user mode, two meeting in the local lock and two
    with the byte-range lock only, work on one file as fast as they can with
    the suite's pattern (read key of a new key, which reserves it, then
    write key of it) and deletes. One host of each kind is killed (SIGKILL)
    at a random moment, most likely while it holds the header lock. The
    others go on with no 27 and no wrong answer; afterwards the file holds
    no damage, every key acknowledged and not deleted since, and of a killed
    host's other keys at most the one in hand when it died."""
    path = "killed.kys"
    ixsh_embedded(["fn=1 file=%s len=8 dup=U" % path])
    rng = random.Random(int(os.environ.get("KILL_SEED", "19")))
    hosts = 4
    # Killed once they have answered this many requests.
    victims = {0: rng.randrange(300, 3000), 1: rng.randrange(300, 3000)}
    scripts = []
    for h in range(hosts):
        ops, mine = [], []
        for i in range(2500):
            key = "h%dk%05d" % (h, i)
            ops += [("read", key), ("write", key)]
            mine.append(key)
            if i % 5 == 4:
                ops.append(("delete", mine.pop(rng.randrange(len(mine)))))
        scripts.append(ops)
    # A killed host's ixsh says on standard error that the service is gone,
    # at every request that follows.
    procs = [subprocess.Popen([KELM, IXSH, "/MU"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL if h in victims else None, cwd=WORK,
                              env=host_env(KORVAN_NO_LOCAL_LOCK=str(h % 2)))
             for h in range(hosts)]

    def feed(proc, ops):
        try:
            proc.stdin.write(("fn=2 file=%s ch=0\n" % path.upper()).encode())
            for op, key in ops:
                fn = {"read": 4, "write": 10, "delete": 11}[op]
                proc.stdin.write(("fn=%d key=%s rec=%d\n" % (fn, key, 1 + int(key[3:]))).encode())
            proc.stdin.close()
        except BrokenPipeError:
            pass

    outputs = [[] for _ in procs]

    def collect(h):
        for line in procs[h].stdout:
            outputs[h].append(line)
            if len(outputs[h]) == 2 + victims.get(h, -10):  # the banner's two lines first
                procs[h].kill()

    threads = [threading.Thread(target=feed, args=(p, s)) for p, s in zip(procs, scripts)]
    threads += [threading.Thread(target=collect, args=(h,)) for h in range(hosts)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for h, p in enumerate(procs):
        expect_equal(p.wait(timeout=60), -signal.SIGKILL if h in victims else 0,
                     "exit of host %d" % h)
    expected, in_hand = {}, {}
    for h, (out, ops) in enumerate(zip(outputs, scripts)):
        expect_equal(b"".join(out[:2]), MULTI, "banner of host %d" % h)
        answers = [parse(l.decode()) for l in out[2:]]
        expect_equal(answers[0][0], 0, "open of host %d" % h)
        model = {}
        for n, ((op, key), answer) in enumerate(zip(ops, answers[1:])):
            if h in victims and answer[0] == -1:  # no service: the host is gone
                in_hand[key] = op
                if n == 0:
                    fail("host %d was killed before its first request" % h)
                break
            want = {"read": 4, "write": 0, "delete": 0}[op]
            if answer[0] != want:
                fail("host %d: %s %s answered %d, not %d" % (h, op, key, answer[0], want))
            if op == "write":
                model[key] = 1 + int(key[3:])
            elif op == "delete":
                del model[key]
        else:
            if h in victims:
                fail("host %d answered everything: it was killed too late" % h)
        expected.update(model)
    on_file = dump(path, leftovers_allowed=True)
    for key, op in in_hand.items():  # reserved, written, deleted or not: any
        padded = key.ljust(8, "\0")
        if padded in on_file and on_file[padded] not in (0, 1 + int(key[3:])):
            fail("%s in hand when its host died: record %d" % (key, on_file[padded]))
        expected.pop(key, None)
        on_file.pop(padded, None)
    expect_equal(on_file, {k.ljust(8, "\0"): r for k, r in expected.items()}, "keys on file")


PRESENCE = 1 << 62  # the byte every host locks, shared, while it has a file open
IN_USE = ("a program has the file open (a kelm or ixsh, on this machine or another that "
          "shares it); close it there first")


class Toggler:
    """A multi-user host that keeps writing and deleting keys of one file
    in a thread of its own, as a user's program would, until stopped; what
    it has acknowledged is `model()`."""

    def __init__(self, path):
        self.host = Host("/MU")
        expect_equal(self.host.ask("fn=2 file=%s ch=0" % path.upper())[0], 0, "writer's open")
        self.on_file, self.locked, self.error = {}, 0, None
        self.done = threading.Event()
        # A daemon, so that a failure of the test ends the run; the host
        # then ends with its input.
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        i = 0
        while not self.done.is_set() and self.error is None:
            i += 1
            key, record = "k%04d" % (i * 7919 % 1500), i % 30000 + 1
            if key in self.on_file:
                err = self.host.ask("fn=11 key=%s rec=0" % key)[0]
                if err == 0:
                    del self.on_file[key]
            else:
                err = self.host.ask("fn=10 key=%s rec=%d" % (key, record))[0]
                if err == 0:
                    self.on_file[key] = record
            if err == 27:
                self.locked += 1
            elif err != 0:
                self.error = "the writer's request %d answered %d" % (i, err)
        self.requests = i

    def stop(self):
        self.done.set()
        self.thread.join()
        if self.error:
            fail(self.error)
        expect_equal(self.host.finish(), b"", "rest of the writer's output")

    def model(self):
        return {key.ljust(6, "\0"): record for key, record in self.on_file.items()}


def case_live_tools():
    """ixcheck beside a live multi-user writer: every plain check reads the
    file under its header lock, so it is sound every time (never damage that
    is not in the file); --compact and --repair refuse at once while the
    writer has the file open, with exit status 4 and the reason, and change
    nothing: afterwards the file holds exactly what the writer acknowledged.
    Once no program has the file open, they run."""
    path = "live.kys"
    ixsh_embedded(["fn=1 file=%s len=6 dup=U" % path])
    full = os.path.join(WORK, path)
    writer = Toggler(path)
    time.sleep(0.2)
    for run in range(60):
        proc = subprocess.run([IXCHECK, full], capture_output=True, text=True)
        if proc.returncode != 0 or not proc.stdout.splitlines()[-1].startswith(full + ": sound;"):
            fail("check %d beside the writer exited %d:\n%s%s" %
                 (run, proc.returncode, proc.stdout, proc.stderr))
    for option, verdict in [("--compact", "not compacted"), ("--repair", "not repaired")]:
        proc = subprocess.run([IXCHECK, option, full], capture_output=True, text=True)
        expect_equal((proc.returncode, proc.stdout, proc.stderr),
                     (4, "", "ixcheck: %s: %s: %s\n" % (full, verdict, IN_USE)),
                     "ixcheck %s beside the writer" % option)
    writer.stop()
    expect_equal(dump(path), writer.model(), "keys on file after the writer's end")
    for option in ["--compact", "--repair"]:
        proc = subprocess.run([IXCHECK, option, full], capture_output=True, text=True)
        expect_equal(proc.returncode, 0, "ixcheck %s once the file is closed" % option)
    expect_equal(dump(path), writer.model(), "keys on file after compaction")
    print("%d of the writer's %d requests ended with 27" % (writer.locked, writer.requests))


def case_tool_holds_file():
    """While a tool holds a file to replace it (the presence byte locked
    exclusively), a host's open answers 24 and its create 11, in either mode,
    and the file is untouched; both work once the tool lets go. A host of
    either mode with the file open keeps --compact away. A plain check that
    meets a header lock held for longer than 2 s exits 4 and says so."""
    path = "held.kys"
    ixsh_embedded(["fn=1 file=%s len=6 dup=U" % path, "fn=2 ch=0", "fn=10 key=abc rec=7"])
    full = os.path.join(WORK, path)
    with open(full, "rb") as f:
        before = f.read()
    with open(full, "r+b") as tool:
        fcntl.lockf(tool, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, PRESENCE)
        for switches in [[], ["/MU"]]:
            host = Host(*switches)
            expect_equal(host.ask("fn=2 file=HELD.KYS ch=0")[0], 24, "open %r" % switches)
            expect_equal(host.ask("fn=1 file=HELD.KYS len=6 dup=U")[0], 11, "create %r" % switches)
            host.finish()
    with open(full, "rb") as f:
        expect_equal(f.read(), before, "the file after the refused create")
    for switches in [[], ["/MU"]]:
        host = Host(*switches)
        expect_equal(host.ask("fn=2 file=HELD.KYS ch=0")[0], 0, "open %r afterwards" % switches)
        proc = subprocess.run([IXCHECK, "--compact", full], capture_output=True, text=True)
        expect_equal((proc.returncode, proc.stderr),
                     (4, "ixcheck: %s: not compacted: %s\n" % (full, IN_USE)),
                     "--compact beside a host %r" % switches)
        host.finish()
    expect_equal(dump(path), {"abc\0\0\0": 7}, "keys on file")

    with open(full, "r+b") as request:
        fcntl.lockf(request, fcntl.LOCK_EX | fcntl.LOCK_NB, 256, 0)
        start = time.monotonic()
        proc = subprocess.run([IXCHECK, full], capture_output=True, text=True, timeout=30)
        waited = time.monotonic() - start
    expect_equal((proc.returncode, proc.stdout, proc.stderr),
                 (4, "", "ixcheck: %s: not checked: its header lock stayed held for 2 s by a "
                  "program's request; try again\n" % full), "check beside a long request")
    if waited < 2:
        fail("ixcheck gave up on the header lock after %.2f s" % waited)


def case_moved_over():
    """A file moved over while a multi-user host has it open (mv NEW FILE):
    the host acknowledges no request on it any more (every one answers 2, so
    nothing is written into the file that went), its close answers 0, and an
    open then reaches the new file, which the refused requests left as it
    was."""
    path, new = "moved.kys", "new.kys"
    for name, key in [(path, "old"), (new, "new")]:
        ixsh_embedded(["fn=1 file=%s len=6 dup=U" % name, "fn=2 ch=0",
                       "fn=10 key=%s rec=1" % key])
    host = Host("/MU")
    expect_equal(host.ask("fn=2 file=MOVED.KYS ch=0")[0], 0, "open")
    expect_equal(host.ask("fn=10 key=before rec=2")[0], 0, "a write before the move")
    with open(os.path.join(WORK, new), "rb") as f:
        replacement = f.read()
    os.rename(os.path.join(WORK, new), os.path.join(WORK, path))
    for line in ["fn=10 key=after rec=3", "fn=4 key=old rec=0", "fn=11 key=before rec=0",
                 "fn=8", "fn=4 key=missed rec=0"]:
        expect_equal(host.ask(line)[0], 2, "%r after the move" % line)
    with open(os.path.join(WORK, path), "rb") as f:
        expect_equal(f.read(), replacement, "the new file after the refused requests")
    expect_equal(host.ask("fn=3")[0], 0, "close")
    expect_equal(host.ask("fn=2 file=MOVED.KYS ch=0")[0], 0, "open again")
    expect_equal(host.ask("fn=10 key=again rec=4")[0], 0, "a write to the new file")
    expect_equal(host.finish(), b"", "rest of output")
    expect_equal(dump(path), {"new\0\0\0": 1, "again\0": 4}, "keys of the new file")


def main():
    global KELM, IXSH, IXCHECK, WORK, RUN
    KELM, IXSH, IXCHECK, case = sys.argv[1:5]
    KELM, IXSH, IXCHECK = (os.path.abspath(p) for p in (KELM, IXSH, IXCHECK))
    with tempfile.TemporaryDirectory() as work:
        WORK = work
        RUN = os.path.join(work, "run")
        os.mkdir(RUN, 0o700)
        globals()["case_" + case]()
    print("ok")


if __name__ == "__main__":
    main()
