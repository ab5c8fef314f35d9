#!/usr/bin/env python3
"""An X server for the tests: xserver-fixture.py start|stop KIND DIR.

start: stops a server an earlier run left in DIR, then starts one of KIND
("xvfb": Xvfb with a 1024x768 24-bit screen; "xorg-dummy": Xorg on its
dummy driver with tools/xconfwiz/tests/xorg-dummy.conf) in a session of its own. The
server picks a free display and reports it; its name goes to DIR/display,
its process number to DIR/pid. Fails when the server has not reported
within 30 s or xdpyinfo cannot connect to it.
stop: SIGTERM to the server, SIGKILL when it is still there after 5 s.
"""
import os
import select
import signal
import subprocess
import sys
import time

SERVERS = {
    "xvfb": ["Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"],
    # Xorg on its dummy video driver (needs root), for the VidMode extension.
    "xorg-dummy": ["Xorg", "-displayfd", "{fd}", "-config", "{here}/xorg-dummy.conf", "-configdir", "{dir}/configdir",
                   "-nolisten", "tcp", "-noreset", "-logfile", "{dir}/Xorg.log", "-sharevts", "-novtswitch",
                   "-keeptty"],
}

def read_pid(directory):
    try:
        with open(os.path.join(directory, "pid")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A server that ended but whose parent has not reaped it is gone too.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop(directory):
    pid = read_pid(directory)
    if pid is not None and pid > 1 and alive(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 5
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
    for name in ("pid", "display"):
        try:
            os.unlink(os.path.join(directory, name))
        except FileNotFoundError:
            pass
    return 0


def start(kind, directory):
    os.makedirs(directory, exist_ok=True)
    stop(directory)
    read_end, write_end = os.pipe()
    os.makedirs(os.path.join(directory, "configdir"), exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    command = [word.format(fd=write_end, dir=directory, here=here) for word in SERVERS[kind]]
    server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(directory, "server.log"), "w"),
                              pass_fds=(write_end,), start_new_session=True)
    os.close(write_end)
    with open(os.path.join(directory, "pid"), "w") as f:
        f.write(f"{server.pid}\n")
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(read_end, 64)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.endswith(b"\n"):
        print(f"xserver-fixture: {kind} did not report a display within 30 s", file=sys.stderr)
        stop(directory)
        return 1
    display = ":" + number.decode().strip()
    check = subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if check.returncode != 0:
        print(f"xserver-fixture: xdpyinfo cannot connect to {display}: {check.stderr.decode().strip()}",
              file=sys.stderr)
        stop(directory)
        return 1
    with open(os.path.join(directory, "display"), "w") as f:
        f.write(display + "\n")
    print(f"xserver-fixture: {kind} on {display}, process {server.pid}")
    return 0


def main(argv):
    if len(argv) != 4 or argv[1] not in ("start", "stop") or argv[2] not in SERVERS:
        print("Usage: xserver-fixture.py start|stop xvfb|xorg-dummy DIR", file=sys.stderr)
        return 2
    return start(argv[2], argv[3]) if argv[1] == "start" else stop(argv[3])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
