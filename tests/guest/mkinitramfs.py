#!/usr/bin/env python3
"""Packs the guests' initramfs: busybox, the init script, the guest cases,
the i386 programs the cases run with every shared library they need, and
trees of files that the programs expect at their build-time paths.

The archive is written with the kernel's gen_init_cpio from a file list, so
no step needs root and the device node of the console is in the archive
before devtmpfs is mounted. The output is only replaced when its contents
change, so an unchanged initramfs keeps its time stamp.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

# Where the guest's dynamic loader looks when there is no ld.so.cache.
GUEST_LIBDIR = "/lib/i386-linux-gnu"


def elf_info(path):
    """(is i386 ELF, interpreter or None) of a file."""
    with open(path, "rb") as f:
        head = f.read(52)
        if len(head) < 52 or head[:4] != b"\x7fELF":
            return False, None
        if head[4] != 1 or struct.unpack_from("<H", head, 18)[0] != 3:
            return False, None
        phoff, = struct.unpack_from("<I", head, 28)
        phentsize, phnum = struct.unpack_from("<HH", head, 42)
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            ptype, offset, _, _, filesz = struct.unpack("<IIIII", f.read(20))
            if ptype == 3:  # PT_INTERP
                f.seek(offset)
                return True, f.read(filesz).rstrip(b"\0").decode()
    return True, None


def shared_libraries(program):
    """Host paths of the shared libraries a dynamic i386 program loads."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"mkinitramfs: ldd {program} failed: {out.stderr.strip()}")
    libs = []
    for line in out.stdout.splitlines():
        m = re.match(r"\s*(\S+) => (\S+) \(", line)
        if m:
            libs.append(m.group(2))
        elif "=> not found" in line:
            sys.exit(f"mkinitramfs: {program}: {line.strip()}")
    return libs


def plain(path):
    # The file list is split at blanks.
    if any(c.isspace() for c in path):
        sys.exit(f"mkinitramfs: '{path}' has blanks in it, which the initramfs file list cannot hold")
    return path


class Archive:
    def __init__(self):
        self.lines = []
        self.paths = set()  # each guest path goes in once

    def directory(self, path):
        parts = path.strip("/").split("/")
        for i in range(1, len(parts) + 1):
            d = "/" + "/".join(parts[:i])
            if d != "/" and d not in self.paths:
                self.paths.add(d)
                self.lines.append(f"dir {plain(d)} 0755 0 0")

    def file(self, guest_path, host_path, mode=None):
        if guest_path in self.paths:
            return
        self.directory(os.path.dirname(guest_path))
        if mode is None:
            mode = "0755" if os.access(host_path, os.X_OK) else "0644"
        self.paths.add(guest_path)
        self.lines.append(f"file {plain(guest_path)} {plain(os.path.realpath(host_path))} {mode} 0 0")

    def symlink(self, guest_path, target):
        self.directory(os.path.dirname(guest_path))
        self.lines.append(f"slink {guest_path} {target} 0777 0 0")

    def node(self, guest_path, kind, major, minor):
        self.directory(os.path.dirname(guest_path))
        self.lines.append(f"nod {guest_path} 0600 0 0 {kind} {major} {minor}")


def program(archive, host_path, guest_path):
    """A program with its loader and libraries, at the paths it runs from."""
    is_i386, interp = elf_info(host_path)
    if not is_i386:
        sys.exit(f"mkinitramfs: {host_path} is not an i386 ELF program")
    archive.file(guest_path, host_path, "0755")
    if interp:
        archive.file(interp, interp, "0755")
        for lib in shared_libraries(host_path):
            archive.file(f"{GUEST_LIBDIR}/{os.path.basename(lib)}", lib, "0755")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--gen-init-cpio", required=True)
    ap.add_argument("--busybox", required=True)
    ap.add_argument("--init", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--guest-dir", action="append", default=[], metavar="HOST=GUEST",
                    help="a host directory copied to a guest directory")
    ap.add_argument("--guest-file", action="append", default=[], metavar="HOST=GUEST",
                    help="a host file put at a guest path")
    ap.add_argument("--program", action="append", default=[],
                    help="an i386 program put in /guest/bin with its libraries")
    ap.add_argument("--mirror", action="append", default=[],
                    help="a file or tree put at its own host path")
    args = ap.parse_args()

    is_i386, interp = elf_info(args.busybox)
    if not is_i386 or interp:
        sys.exit(f"mkinitramfs: {args.busybox} is not a static i386 busybox")

    a = Archive()
    for d in ("/dev", "/proc", "/sys", "/tmp", "/root"):
        a.directory(d)
    a.node("/dev/console", "c", 5, 1)
    a.file("/bin/busybox", args.busybox, "0755")
    a.symlink("/bin/sh", "busybox")
    a.file("/init", args.init, "0755")
    for pair in args.guest_dir:
        host, guest = pair.split("=", 1)
        for root, _, files in os.walk(host):
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(root, name), host)
                a.file(os.path.join(guest, rel), os.path.join(root, name))
    for pair in args.guest_file:
        host, guest = pair.split("=", 1)
        a.file(guest, host)
    for p in args.program:
        program(a, p, "/guest/bin/" + os.path.basename(p))
    for m in args.mirror:
        m = os.path.abspath(m)
        if os.path.isdir(m):
            for root, _, files in os.walk(m):
                for name in sorted(files):
                    a.file(os.path.join(root, name), os.path.join(root, name))
        else:
            a.file(m, m)

    with tempfile.NamedTemporaryFile("w", suffix=".list", delete=False) as lst:
        lst.write("\n".join(a.lines) + "\n")
    try:
        # -t 0: directories get a fixed time, so the archive only changes
        # when a file in it does.
        cpio = subprocess.run([args.gen_init_cpio, "-t", "0", lst.name], capture_output=True)
    finally:
        os.unlink(lst.name)
    if cpio.returncode != 0:
        sys.exit(f"mkinitramfs: gen_init_cpio failed: {cpio.stderr.decode().strip()}")

    try:
        with open(args.out, "rb") as f:
            if f.read() == cpio.stdout:
                return
    except FileNotFoundError:
        pass
    tmp = args.out + ".new"
    with open(tmp, "wb") as f:
        f.write(cpio.stdout)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
