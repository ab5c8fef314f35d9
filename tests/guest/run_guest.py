#!/usr/bin/env python3
"""Boots guest cases under qemu-system-i386, in parallel, and reports them.

Each case is one boot of the guest kernel with the shared initramfs; the
kernel command line names the case, the guest's init runs it and reboots,
which ends QEMU (-no-reboot). The guest reports over its serial console:

    PASS name                  one check passed
    FAIL name: detail          one check failed
    KXGUEST SCREENSHOT name    save the VGA screen as name.png, then answer
                               "KXGUEST SHOT name ok" on the serial line
    KXGUEST END case           the case ran to its end

A case passes when it reached its end within its time limit, reported at
least one PASS and no FAIL, and QEMU exited cleanly. Each case writes
OUT/CASE/serial.log and its screenshots; a failed case prints its serial
log. A guest still running at its time limit is stopped (after a last
screenshot, timeout.png) and fails.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


class Qmp:
    """The QEMU machine protocol on a unix socket: screendumps only."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        deadline = time.monotonic() + 10
        while True:
            try:
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.stream = self.sock.makefile("rwb")
        self.stream.readline()  # the greeting
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        msg = {"execute": name}
        if arguments:
            msg["arguments"] = arguments
        self.stream.write(json.dumps(msg).encode() + b"\n")
        self.stream.flush()
        while True:
            reply = json.loads(self.stream.readline() or b"{}")
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise RuntimeError(reply["error"].get("desc", str(reply["error"])))
            if not reply:
                raise RuntimeError("QEMU closed the monitor")
            # anything else is an asynchronous event: skip it

    def screendump(self, path):
        self.command("screendump", filename=path, format="png")

    def close(self):
        self.sock.close()


class Guest:
    def __init__(self, case, args):
        self.case = case
        self.args = args
        self.out = os.path.join(args.out, case)
        self.passed = []
        self.failed = []
        self.ended = False
        self.timed_out = False
        self.problems = []
        self.qmp = None
        self.lock = threading.Lock()

    def command_line(self, qmp_path):
        return [
            self.args.qemu, "-accel", "tcg", "-nodefaults", "-no-user-config",
            "-m", str(self.args.memory),
            "-vga", "std", "-display", "none",
            "-serial", "stdio", "-monitor", "none",
            "-qmp", f"unix:{qmp_path},server=on,wait=off",
            "-no-reboot",
            "-kernel", self.args.kernel, "-initrd", self.args.initrd,
            "-append", f"console=ttyS0 quiet panic=-1 kxcase={self.case}",
        ]

    def monitor(self):
        if self.qmp is None:
            self.qmp = Qmp(self.qmp_path)
        return self.qmp

    def screenshot(self, name):
        """Saves the screen as name.png; returns None or what went wrong."""
        if not name.replace("-", "").replace("_", "").isalnum():
            return f"bad screenshot name '{name}'"
        try:
            with self.lock:
                self.monitor().screendump(os.path.join(self.out, name + ".png"))
            return None
        except Exception as e:  # any failure is reported; the guest must get its answer
            return f"{type(e).__name__}: {e}"

    def serial(self, proc, log):
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            log.write(line + "\n")
            log.flush()
            if line.startswith("PASS "):
                self.passed.append(line[5:])
            elif line.startswith("FAIL "):
                self.failed.append(line[5:])
            elif line.startswith("KXGUEST SCREENSHOT "):
                name = line.split(" ", 2)[2].strip()
                problem = self.screenshot(name)
                if problem:
                    self.problems.append(f"screenshot {name}: {problem}")
                reply = f"KXGUEST SHOT {name} {'ok' if problem is None else 'error'}\n"
                try:
                    proc.stdin.write(reply.encode())
                    proc.stdin.flush()
                except OSError:
                    pass
            elif line.startswith("KXGUEST END"):
                self.ended = True

    def run(self):
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        # A unix socket path must be short: keep it out of the build tree.
        sockdir = tempfile.mkdtemp(prefix="kxguest-")
        self.qmp_path = os.path.join(sockdir, "qmp")
        start = time.monotonic()
        qemu_log = os.path.join(self.out, "qemu.log")
        with open(os.path.join(self.out, "serial.log"), "w") as log, open(qemu_log, "w") as err:
            proc = subprocess.Popen(self.command_line(self.qmp_path), stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=err)
            reader = threading.Thread(target=self.serial, args=(proc, log), daemon=True)
            reader.start()
            try:
                proc.wait(timeout=self.args.timeout)
            except subprocess.TimeoutExpired:
                self.timed_out = True
                self.screenshot("timeout")
                proc.kill()
                proc.wait()
            reader.join(timeout=5)
            self.status = proc.returncode
        with open(qemu_log, errors="replace") as err:
            self.stderr = err.read().strip()
        stop = time.monotonic()
        self.seconds = stop - start
        # When the guest ran, on the host's monotonic clock: whether guests
        # ran at once shows in their spans, whatever the host's speed.
        with open(os.path.join(self.out, "span.txt"), "w") as span:
            span.write(f"{start:.6f} {stop:.6f}\n")
        if self.qmp:
            self.qmp.close()
        shutil.rmtree(sockdir, ignore_errors=True)

    def verdict(self):
        """None when the case passed, else why it failed."""
        if self.timed_out:
            return f"stopped by its time limit of {self.args.timeout} s"
        if self.status != 0:
            return f"QEMU exited with status {self.status}: {self.stderr}"
        if not self.ended:
            return "the guest stopped before the end of its case"
        if self.failed:
            return f"{len(self.failed)} check(s) failed"
        if self.problems:
            return "; ".join(self.problems)
        if not self.passed:
            return "the case reported no check"
        return None

    def report(self):
        why = self.verdict()
        head = f"guest {self.case}: {'PASS' if why is None else 'FAILED'}"
        lines = [f"{head} ({len(self.passed)} checks passed, "
                 f"{len(self.failed)} failed, {self.seconds:.1f} s)"]
        lines += [f"  FAIL {f}" for f in self.failed]
        if why is not None:
            lines.append(f"  {why}")
            lines.append(f"  serial log of {self.case} ({os.path.join(self.out, 'serial.log')}):")
            with open(os.path.join(self.out, "serial.log")) as log:
                lines += ["  | " + line.rstrip("\n") for line in log]
        else:
            lines += [f"  PASS {p}" for p in self.passed]
        return why is None, "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--qemu", default="qemu-system-i386")
    ap.add_argument("--kernel", required=True)
    ap.add_argument("--initrd", required=True)
    ap.add_argument("--out", required=True, help="directory for the logs and screenshots")
    ap.add_argument("--timeout", type=int, default=120, help="seconds each guest may run")
    ap.add_argument("--memory", type=int, default=256, help="guest memory in MiB")
    ap.add_argument("cases", nargs="+")
    args = ap.parse_args()

    guests = [Guest(case, args) for case in args.cases]
    threads = [threading.Thread(target=g.run) for g in guests]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    ok = True
    for g in guests:
        passed, text = g.report()
        print(text)
        ok = ok and passed
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
