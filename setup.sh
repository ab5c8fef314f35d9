#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for this package (the i386 architecture,
# both toolchains, the :i386 libraries), builds everything, then runs the
# package's main job. Idempotent, and quiet when everything is already there.
#   ./setup.sh            install, build, run the main job
#   ./setup.sh --build    install and build only (used by test.sh)
set -euo pipefail
cd "$(dirname "$0")"

HOST_PACKAGES=(build-essential cmake g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest
               qemu-system-x86 linux-source-6.1 bc bison flex libelf-dev libssl-dev cpio xz-utils python3
               edid-decode seabios xvfb x11-utils strace nasm
               xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils)
I386_PACKAGES=(busybox-static libx86emu-dev libcapstone-dev libpng-dev zlib1g-dev libpixman-1-dev
               tcl8.6-dev tk8.6-dev libx11-dev libxext-dev libxxf86vm-dev libxkbfile-dev libxt-dev
               libxtst-dev)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
    local wanted=("${HOST_PACKAGES[@]}")
    for p in "${I386_PACKAGES[@]}"; do wanted+=("$p:i386"); done
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "setup: installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "${missing[@]}" >/dev/null
}

build() {
    if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build build -j"$(nproc)" >/dev/null
}

main_job() {
    # The installation program on the simulated PC with two ViRGE-family
    # cards: a driver directory of its own in the build tree, one CRTC
    # timing database per card in its config subdirectory, then a short
    # listing of each.
    local drivers="$PWD/build/demo/kestrix"
    rm -rf "$drivers"
    mkdir -p "$drivers/config"
    cp build/lib/kestrix/graphics.bpd build/lib/kestrix/accelmod.bpd "$drivers/"
    KESTRIX_PATH="$drivers" KXSIM_MACHINE="$PWD/tools/setup/demo-machine.txt" \
        LD_PRELOAD="$PWD/build/tests/lib/libkxsim.so" build/bin/setup
    echo "setup wrote, for the two cards of tools/setup/demo-machine.txt:"
    build/bin/crtclist "$drivers/config" 0 1
}

install_packages
build
[ "${1:-}" = "--build" ] || main_job
