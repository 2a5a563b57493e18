#!/usr/bin/env bash
# Builds the Linux guest once: an i386 kernel for a Pentium MMX from Debian's linux-source-6.1, small
# (tinyconfig plus scripts/linux-guest/kernel.config), with a built-in initramfs whose /init
# (scripts/linux-guest/init.asm) reports on port 0xE9 and shuts the run down.
# Results, in ${ZV_GUEST_CACHE:-/var/cache/zelva-guests}/linux/:
#   bzImage     for boot loaders
#   kernel.bin  the protected-mode part of bzImage, for "load32bitOSImage: os=linux, path=kernel.bin"
# The cache is keyed on the content of this script and its inputs: a change rebuilds, otherwise nothing
# is done. "linux" is a symbolic link switched to a finished build in one step, so a half build is never
# taken as done. The last line printed is the cache directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
inputs=(build-linux-guest.sh linux-guest/init.asm linux-guest/kernel.config)
base=${ZV_GUEST_CACHE:-/var/cache/zelva-guests}
out=$base/linux
key=$(cd "$here" && cat "${inputs[@]}" | sha256sum | cut -c1-16)

is_cached() { [ "$(cat "$out/key" 2>/dev/null)" = "$key" ] && [ -s "$out/bzImage" ] && [ -s "$out/kernel.bin" ]; }
if is_cached; then echo "$out"; exit 0; fi

mkdir -p "$base"
exec 9>"$base/.linux.lock"
flock 9
if is_cached; then echo "$out"; exit 0; fi  # another run finished it while this one waited

packages=(linux-source-6.1 build-essential bc bison flex libelf-dev libssl-dev cpio xz-utils nasm)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

work=$base/linux-$key.work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
echo "building the Linux guest in $work (a few minutes, once)" >&2

# /init and the initramfs that holds it.
nasm -f elf32 -o "$work/init.o" "$here/linux-guest/init.asm"
ld -m elf_i386 -static -s -o "$work/init" "$work/init.o"
cat > "$work/initramfs.list" <<LIST
dir /dev 0755 0 0
nod /dev/console 0600 0 0 c 5 1
file /init $work/init 0755 0 0
LIST

tar -xf /usr/src/linux-source-6.1.tar.xz -C "$work"
src=$work/linux-source-6.1
jobs=$(nproc)
[ "$jobs" -gt 12 ] && jobs=12
kmake() { make -C "$src" ARCH=i386 -j"$jobs" "$@" >&2; }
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
final=$base/linux-$key
rm -rf "$final.new" "$final"
mkdir "$final.new"
cp "$bz" "$final.new/bzImage"
tail -c +$(((setup_sects + 1) * 512 + 1)) "$bz" > "$final.new/kernel.bin"
cp "$src/.config" "$final.new/kernel.config"
echo "$key" > "$final.new/key"
mv "$final.new" "$final"

# Switch the link in one rename, then drop older builds.
ln -sfn "linux-$key" "$base/.linux.link"
if [ -d "$out" ] && [ ! -L "$out" ]; then rm -rf "$out"; fi
mv -T "$base/.linux.link" "$out"
for old in "$base"/linux-*; do
  [ "$old" = "$final" ] || [ "$old" = "$work" ] || rm -rf "$old"
done
echo "$out"
