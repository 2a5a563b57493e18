#!/usr/bin/env bash
# Builds the Linux guest once: an i386 kernel for a Pentium MMX from Debian's linux-source-6.1, small
# (tinyconfig plus scripts/linux-guest/kernel.config), with a built-in initramfs whose /init
# (scripts/linux-guest/init.asm) reports on port 0xE9 what the kernel's drivers found and that user space
# was reached, and shuts the run down.
# Results, in linux/ of the guest cache (${ZV_GUEST_CACHE:-/var/cache/zelva-guests} as root):
#   bzImage     for boot loaders
#   kernel.bin  the protected-mode part of bzImage, for "load32bitOSImage: os=linux, path=kernel.bin"
#               (it decompresses the kernel to 16 MB: give the machine 32 MB or more, and an
#               "ips:" near the host's speed, such as 50000000, so that timer interrupts leave it time)
# The cache is keyed on the content of this script and its inputs: a change rebuilds, otherwise nothing
# is done. The last line printed is the directory of this build in the cache.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/guest-cache.sh"
inputs=(build-linux-guest.sh linux-guest/init.asm linux-guest/kernel.config)
key=$(cd "$here" && cat "${inputs[@]}" | sha256sum | cut -c1-16)
outputs=(bzImage kernel.bin)
out=$ZV_CACHE_BASE/linux-$key  # this build; the link "linux" beside it points to the latest

if zv_cache_ready linux "$key" "${outputs[@]}"; then echo "$out"; exit 0; fi
zv_cache_lock linux
if zv_cache_ready linux "$key" "${outputs[@]}"; then echo "$out"; exit 0; fi  # built while this one waited

zv_install_packages linux-source-6.1 build-essential bc bison flex libelf-dev libssl-dev cpio xz-utils nasm
work=$(zv_cache_workdir linux "$key")
trap 'rm -rf "$work"' EXIT
echo "building the Linux guest in $work (about a minute on 12 cores, once)" >&2

# /init and the initramfs that holds it.
nasm -f elf32 -o "$work/init.o" "$here/linux-guest/init.asm"
ld -m elf_i386 -static -s -o "$work/init" "$work/init.o"
cat > "$work/initramfs.list" <<LIST
dir /dev 0755 0 0
dir /sys 0755 0 0
dir /proc 0755 0 0
nod /dev/console 0600 0 0 c 5 1
file /init $work/init 0755 0 0
LIST

tar -xf /usr/src/linux-source-6.1.tar.xz -C "$work"
src=$work/linux-source-6.1
jobs=$(nproc)
[ "$jobs" -gt 12 ] && jobs=12
kmake() {  # the kernel's build output goes to a log, shown when a step fails
  make -C "$src" ARCH=i386 -j"$jobs" "$@" >>"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; return 1; }
}
kmake tinyconfig
{ cat "$here/linux-guest/kernel.config"; echo "CONFIG_INITRAMFS_SOURCE=\"$work/initramfs.list\""; } >> "$src/.config"
kmake olddefconfig
# Every option asked for must have survived the dependency check.
while IFS= read -r line; do
  case "$line" in
    CONFIG_*) grep -qxF "$line" "$src/.config" || { echo "kernel option not taken: $line" >&2; exit 1; } ;;
  esac
done < "$here/linux-guest/kernel.config"
kmake bzImage

# The setup sectors (setup_sects at offset 0x1F1, 4 if zero) and the boot sector come first.
bz=$src/arch/x86/boot/bzImage
setup_sects=$(od -An -tu1 -j $((0x1F1)) -N1 "$bz" | tr -d ' ')
[ "$setup_sects" -eq 0 ] && setup_sects=4
result=$work/result
mkdir "$result"
cp "$bz" "$result/bzImage"
tail -c +$(((setup_sects + 1) * 512 + 1)) "$bz" > "$result/kernel.bin"
cp "$src/.config" "$result/kernel.config"
zv_cache_publish linux "$key" "$result"
echo "$out"
