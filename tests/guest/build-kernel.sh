#!/usr/bin/env bash
# Builds the guest kernel once per build tree: unpacks Debian's kernel source,
# configures a minimal i386 kernel (tinyconfig plus our fragment), checks that
# every option of the fragment survived, builds bzImage and the initramfs
# packer that comes with the kernel, and copies both next to the tree.
#   build-kernel.sh SOURCE_TARBALL WORK_DIR FRAGMENT JOBS
# Leaves WORK_DIR/bzImage and WORK_DIR/gen_init_cpio. The full build log is
# WORK_DIR/build.log; its tail is shown when a step fails.
set -euo pipefail

tarball=$1 work=$2 fragment=$3 jobs=$4
src=$work/src obj=$work/obj log=$work/build.log
mkdir -p "$work"
: >"$log"

# The kernel's own make must not join the build that started us: it gets its
# own job count and no inherited make state.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES GNUMAKEFLAGS

fail() {
    echo "guest kernel: $1 (log: $log)" >&2
    tail -n 40 "$log" >&2
    exit 1
}

# Unpack once per tarball (a new Debian source package unpacks anew). The
# AMD GPU register headers and the documentation texts are most of the
# tree's size and nothing here reads them.
stamp=$(stat -c '%n %s %Y' "$tarball")
if [ "$(cat "$src/.unpacked" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$src"
    mkdir -p "$src"
    xz -T0 -dc "$tarball" |
        tar -x -C "$src" --strip-components=1 \
            --exclude='*/drivers/gpu/drm/amd/include/asic_reg' \
            --exclude='*/Documentation/*/*' >>"$log" 2>&1 ||
        fail "cannot unpack $tarball"
    echo "$stamp" >"$src/.unpacked"
fi

kmake() { make -C "$src" O="$obj" ARCH=i386 "$@" >>"$log" 2>&1; }

mkdir -p "$obj"
kmake tinyconfig || fail "tinyconfig failed"
"$src/scripts/kconfig/merge_config.sh" -m -O "$obj" "$obj/.config" "$fragment" >>"$log" 2>&1 ||
    fail "cannot merge $fragment"
kmake olddefconfig || fail "olddefconfig failed"

# Kconfig silently drops an option whose dependencies are not met; the guest
# tests would then fail in obscure ways, so a dropped option stops the build.
missing=()
while IFS= read -r line; do
    case "$line" in
        CONFIG_*=*) grep -qxF -- "$line" "$obj/.config" || missing+=("$line") ;;
        "# CONFIG_"*" is not set")
            opt=${line#\# }; opt=${opt%% *}
            grep -q "^$opt=" "$obj/.config" && missing+=("$line") ;;
    esac
done <"$fragment"
[ ${#missing[@]} -eq 0 ] || fail "options not in the final configuration: ${missing[*]}"

kmake -j"$jobs" bzImage || fail "kernel build failed"
cp "$obj/arch/x86/boot/bzImage" "$work/bzImage.new"
cp "$obj/usr/gen_init_cpio" "$work/gen_init_cpio.new"
mv "$work/bzImage.new" "$work/bzImage"
mv "$work/gen_init_cpio.new" "$work/gen_init_cpio"
