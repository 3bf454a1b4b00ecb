#!/usr/bin/python3
"""A GlusterFS volume of its own for a test: glusterd with its own working
directory, pid file and socket, one volume on a scratch brick, and FUSE
client mounts of it, each standing for another machine. Everything lives
under a scratch directory /tmp/korvan-gluster-*; stop() unmounts the mounts
and ends every process of it by pid (also those of an earlier run that was
killed before it could), then removes it all.

glusterd listens on its fixed port (24007, where the bricks look for it), so
one cluster runs on a machine at a time: start() waits for a lock file.

As a program, for the benchmark:
    cluster.py run [--set OPTION=VALUE ...] -- COMMAND ...
runs COMMAND with MOUNT1 and MOUNT2 naming two mounts of a fresh volume.
"""
import fcntl
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

LOCK = "/tmp/korvan-gluster.lock"
SCRATCH_PREFIX = "korvan-gluster-"
PORT = 24007


class Unavailable(Exception):
    """The machine cannot run a cluster here; the message says why."""


def why_unavailable():
    """None when a cluster can run here, else the reason."""
    if os.geteuid() != 0:
        return "GlusterFS needs root (glusterd, FUSE mounts); running as uid %d" % os.geteuid()
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse on this machine"
    for program in ("glusterd", "glusterfs", "gluster"):
        if shutil.which(program) is None:
            return "%s not installed (glusterfs-server, glusterfs-client)" % program
    try:
        socket.gethostbyname(socket.gethostname())
    except OSError:
        return "this machine's name %r does not resolve; a brick needs it" % socket.gethostname()
    return None


def _processes_of(scratch):
    """Pids of the processes whose command line names `scratch`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if scratch.encode() in f.read():
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def _mounts_under(scratch):
    with open("/proc/mounts") as f:
        points = [line.split()[1] for line in f]
    return [p for p in points if p.startswith(scratch + "/")]


def _stop_all(scratch):
    """Unmounts, then ends by pid, every mount and process of `scratch`."""
    for point in _mounts_under(scratch):
        if subprocess.run(["umount", point], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", point], capture_output=True)
    for sig, wait in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        pids = _processes_of(scratch)
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        end = time.monotonic() + wait
        while _processes_of(scratch) and time.monotonic() < end:
            time.sleep(0.05)
    volume = os.path.basename(scratch).replace("-", "")
    shutil.rmtree("/var/run/gluster/vols/" + volume, ignore_errors=True)
    for log in glob.glob("/var/log/glusterfs/bricks/%s-brick.log" % scratch.strip("/").replace("/", "-")):
        os.remove(log)
    shutil.rmtree(scratch, ignore_errors=True)


class Cluster:
    def __init__(self):
        self.scratch = None
        self.volume = None
        self.mounts = []
        self._lock = None

    def _cli(self, *args):
        proc = subprocess.run(["gluster", "--glusterd-sock=" + self._path("glusterd.socket"),
                               "--mode=script", "--log-file=" + self._path("log/cli.log")] +
                              list(args), capture_output=True, text=True, timeout=120)
        if proc.returncode != 0:
            raise RuntimeError("gluster %s: %s%s" % (" ".join(args), proc.stdout, proc.stderr))
        return proc.stdout

    def _path(self, name):
        return os.path.join(self.scratch, name)

    def start(self, wait_for_lock=900):
        """glusterd, and a started volume on a brick in the scratch directory."""
        reason = why_unavailable()
        if reason:
            raise Unavailable(reason)
        self._lock = open(LOCK, "a")
        end = time.monotonic() + wait_for_lock
        while True:
            try:
                fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > end:
                    raise Unavailable("another GlusterFS test held %s for %d s" % (LOCK, wait_for_lock))
                time.sleep(0.5)
        # Leftovers of a run killed before it could stop its own.
        for old in glob.glob("/tmp/%s*" % SCRATCH_PREFIX):
            _stop_all(old)
        probe = socket.socket()
        try:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            probe.bind(("0.0.0.0", PORT))
        except OSError:
            raise Unavailable("port %d is in use: another glusterd runs on this machine" % PORT)
        finally:
            probe.close()
        self.scratch = tempfile.mkdtemp(prefix=SCRATCH_PREFIX, dir="/tmp")
        self.volume = os.path.basename(self.scratch).replace("-", "")
        for d in ("state", "brick", "log"):
            os.mkdir(self._path(d))
        with open(self._path("glusterd.vol"), "w") as f:
            f.write("volume management\n"
                    "    type mgmt/glusterd\n"
                    "    option working-directory %s\n"
                    "    option glusterd-sockfile %s\n"
                    "    option transport-type socket\n"
                    "    option transport.socket.listen-port %d\n"
                    "    option ping-timeout 0\n"
                    "    option event-threads 1\n"
                    "end-volume\n" % (self._path("state"), self._path("glusterd.socket"), PORT))
        try:
            subprocess.run(["glusterd", "-f", self._path("glusterd.vol"), "-p", self._path("glusterd.pid"),
                            "-l", self._path("log/glusterd.log")], check=True, timeout=60)
            end = time.monotonic() + 30
            while not os.path.exists(self._path("glusterd.socket")):
                if time.monotonic() > end:
                    raise RuntimeError("glusterd made no socket within 30 s")
                time.sleep(0.1)
            brick = "%s:%s" % (socket.gethostname(), self._path("brick"))
            for attempt in range(50):  # glusterd answers once it is fully up
                try:
                    self._cli("volume", "create", self.volume, brick, "force")
                    break
                except RuntimeError:
                    if attempt == 49:
                        raise
                    time.sleep(0.2)
            self._cli("volume", "start", self.volume)
        except BaseException:
            self.stop()
            raise

    def set(self, option, value):
        self._cli("volume", "set", self.volume, option, value)

    def reset(self):
        self._cli("volume", "reset", self.volume)

    def mount(self):
        """A new FUSE client mount of the volume: its path."""
        n = len(self.mounts) + 1
        point = self._path("mount%d" % n)
        os.mkdir(point)
        subprocess.run(["glusterfs", "--volfile-server=" + socket.gethostname(),
                        "--volfile-id=" + self.volume, "--pid-file=" + self._path("client%d.pid" % n),
                        "--log-file=" + self._path("log/client%d.log" % n), point], check=True, timeout=60)
        end = time.monotonic() + 30
        while not os.path.ismount(point):
            if time.monotonic() > end:
                raise RuntimeError("%s not mounted within 30 s" % point)
            time.sleep(0.1)
        self.mounts.append(point)
        return point

    def unmount_all(self):
        """Unmounts every client (their processes end with their mounts)."""
        for point in self.mounts:
            subprocess.run(["umount", point], check=True, timeout=60)
        end = time.monotonic() + 10
        while any(os.path.exists(self._path("client%d.pid" % (i + 1))) and
                  _alive(self._path("client%d.pid" % (i + 1))) for i in range(len(self.mounts))):
            if time.monotonic() > end:
                break
            time.sleep(0.05)
        for i, point in enumerate(self.mounts):
            os.rmdir(point)
            try:
                os.remove(self._path("client%d.pid" % (i + 1)))
            except FileNotFoundError:
                pass
        self.mounts = []

    def brick(self):
        return self._path("brick")

    def stop_on_signals(self):
        """Makes SIGINT, SIGTERM and SIGHUP stop the cluster and end the program."""
        def stop(number, frame):
            self.stop()
            sys.exit(128 + number)

        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, stop)

    def stop(self):
        if self.scratch:
            _stop_all(self.scratch)
            self.scratch = None
        if self._lock:
            self._lock.close()
            self._lock = None


def _alive(pid_file):
    try:
        with open(pid_file) as f:
            os.kill(int(f.read().strip()), 0)
        return True
    except (OSError, ValueError):
        return False


def main():
    args = sys.argv[1:]
    if not args or args[0] != "run" or "--" not in args:
        sys.exit(__doc__)
    options = args[1:args.index("--")]
    command = args[args.index("--") + 1:]
    cluster = Cluster()
    cluster.stop_on_signals()
    try:
        cluster.start()
        while options:
            if options[0] != "--set" or len(options) < 2 or "=" not in options[1]:
                sys.exit("cluster.py: expected --set OPTION=VALUE, got %r" % options[0])
            cluster.set(*options[1].split("=", 1))
            options = options[2:]
        env = dict(os.environ, MOUNT1=cluster.mount(), MOUNT2=cluster.mount(), BRICK=cluster.brick())
        code = subprocess.run(command, env=env).returncode
    except Unavailable as e:
        sys.exit("cluster.py: %s" % e)
    finally:
        cluster.stop()
    sys.exit(code)


if __name__ == "__main__":
    main()
