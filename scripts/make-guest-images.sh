#!/usr/bin/env bash
# Makes boot images of real guests from Debian packages, once, in images/ of the guest cache
# (${ZV_GUEST_CACHE:-/var/cache/zelva-guests} as root):
#   grub-rescue.iso    GRUB rescue CD (BIOS); menu: the Linux guest (default, after 5 s), the memory tester
#   syslinux-floppy.img 1.44 MB FAT floppy with syslinux; "boot:" prompt, the Linux guest after 2 s
#   isolinux.iso       isolinux CD; "boot:" prompt, the memory tester after 2 s ("linux" boots the guest)
# The Linux guest comes from build-linux-guest.sh. The cache is keyed on this script, the Linux guest
# and the package versions. The last line printed is the cache directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/guest-cache.sh"
packages=(grub-pc-bin grub-common xorriso mtools syslinux syslinux-common isolinux memtest86+)
zv_install_packages "${packages[@]}"
linux=$(bash "$here/build-linux-guest.sh" | tail -n 1)
key=$({ cat "$here/make-guest-images.sh" "$linux/key"
        dpkg-query -W "${packages[@]}"; } | sha256sum | cut -c1-16)
outputs=(grub-rescue.iso syslinux-floppy.img isolinux.iso)
out=$ZV_CACHE_BASE/images

if zv_cache_ready images "$key" "${outputs[@]}"; then echo "$out"; exit 0; fi
zv_cache_lock images
if zv_cache_ready images "$key" "${outputs[@]}"; then echo "$out"; exit 0; fi

work=$(zv_cache_workdir images "$key")
trap 'rm -rf "$work"' EXIT
result=$work/result
mkdir "$result"
memtest=/boot/memtest86+ia32.bin
# Runs a command with its chatter kept in a log that is shown only when it fails.
quietly() { "$@" >"$work/tool.log" 2>&1 || { cat "$work/tool.log" >&2; return 1; }; }

# GRUB rescue CD, BIOS platform only, text console.
mkdir -p "$work/grub/boot/grub"
cp "$linux/bzImage" "$work/grub/boot/bzImage"
cp "$memtest" "$work/grub/boot/memtest.bin"
cat > "$work/grub/boot/grub/grub.cfg" <<'CFG'
set timeout=5
set default=0
terminal_output console
menuentry "Linux guest (small kernel, built-in initramfs)" {
  linux /boot/bzImage
}
menuentry "Memory tester" {
  linux /boot/memtest.bin
}
CFG
quietly grub-mkrescue -d /usr/lib/grub/i386-pc -o "$result/grub-rescue.iso" "$work/grub"

# Shared by both syslinux images: a prompt, a default entry and a label for each guest.
syslinux_cfg() {  # syslinux_cfg DEFAULT LINUX-PATH [MEMTEST-PATH]
  printf 'SAY Zelva guest boot. Labels: linux%s. "%s" starts after 2 seconds.\nPROMPT 1\nTIMEOUT 20\n' \
    "${3:+ memtest}" "$1"
  printf 'DEFAULT %s\nLABEL linux\n  LINUX %s\n' "$1" "$2"
  [ -z "${3:-}" ] || printf 'LABEL memtest\n  LINUX %s\n' "$3"
}

# Syslinux floppy: FAT12 1.44 MB, syslinux written with mtools.
floppy=$result/syslinux-floppy.img
truncate -s 1474560 "$floppy"
mformat -i "$floppy" -f 1440 -v ZELVA ::
syslinux --install "$floppy"
mcopy -i "$floppy" "$linux/bzImage" ::/LINUX
syslinux_cfg linux /LINUX > "$work/syslinux.cfg"
mcopy -i "$floppy" "$work/syslinux.cfg" ::/SYSLINUX.CFG

# Isolinux CD: no-emulation El Torito boot.
mkdir -p "$work/iso/isolinux" "$work/iso/boot"
cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 "$work/iso/isolinux/"
cp "$linux/bzImage" "$work/iso/boot/linux"
cp "$memtest" "$work/iso/boot/memtest"
syslinux_cfg memtest /boot/linux /boot/memtest > "$work/iso/isolinux/isolinux.cfg"
quietly xorriso -as mkisofs -o "$result/isolinux.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat \
  -no-emul-boot -boot-load-size 4 -boot-info-table "$work/iso"

zv_cache_publish images "$key" "$result"
echo "$out"
