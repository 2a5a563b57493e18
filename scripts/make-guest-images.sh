#!/usr/bin/env bash
# Makes boot images of real guests from Debian packages, once, in images/ of the guest cache
# (${ZV_GUEST_CACHE:-/var/cache/zelva-guests} as root):
#   grub-rescue.iso    GRUB rescue CD (BIOS); menu: the Linux guest (default, after 5 s), the memory tester
#   grub-direct.iso    the same CD with the Linux guest alone and no wait (timeout 0): a whole boot
#   syslinux-floppy.img 1.44 MB FAT floppy with syslinux; "boot:" prompt, the Linux guest after 2 s
#   syslinux-disk.img  16 MB hard disk (16 heads, 63 sectors a track), one FAT16 partition with
#                      syslinux; the same prompt and the Linux guest as the floppy
#   isolinux.iso       isolinux CD; "boot:" prompt, the memory tester after 2 s ("linux" boots the guest)
#   syslinux-2880.img  2.88 MB FAT floppy with syslinux, as the 1.44 MB one
#   grub-disk.img      16 MB hard disk like syslinux-disk.img (partition from sector 2048) with GRUB
#                      installed: boot.img in the MBR, core.img after it; menu: the Linux guest after 3 s
# The Linux guest comes from build-linux-guest.sh. The cache is keyed on this script, the Linux guest
# and the package versions. The last line printed is the directory of this build in the cache.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/guest-cache.sh"
packages=(grub-pc-bin grub-common xorriso mtools syslinux syslinux-common isolinux memtest86+)
zv_install_packages "${packages[@]}"
linux=$(bash "$here/build-linux-guest.sh" | tail -n 1)
key=$({ cat "$here/make-guest-images.sh" "$linux/key"
        dpkg-query -W "${packages[@]}"; } | sha256sum | cut -c1-16)
outputs=(grub-rescue.iso grub-direct.iso syslinux-floppy.img syslinux-disk.img isolinux.iso syslinux-2880.img
         grub-disk.img)
out=$ZV_CACHE_BASE/images-$key  # this build; the link "images" beside it points to the latest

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

# The same CD booting the Linux guest at once: GRUB, its BIOS calls and the kernel's set-up, no menu.
mkdir -p "$work/grub-direct/boot/grub"
cp "$linux/bzImage" "$work/grub-direct/boot/bzImage"
printf 'set timeout=0\nset default=0\nterminal_output console\nmenuentry "Linux guest" {\n  linux /boot/bzImage\n}\n' \
  > "$work/grub-direct/boot/grub/grub.cfg"
quietly grub-mkrescue -d /usr/lib/grub/i386-pc -o "$result/grub-direct.iso" "$work/grub-direct"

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

# Syslinux hard disk: 33 cylinders of 16 heads and 63 sectors, the boot code of syslinux's MBR and
# one active FAT16 partition from sector 63 to the end.
disk=$result/syslinux-disk.img
cylinders=33 start=63
sectors=$((cylinders * 16 * 63 - start))
truncate -s $((cylinders * 16 * 63 * 512)) "$disk"
dd if=/usr/lib/syslinux/mbr/mbr.bin of="$disk" bs=440 count=1 conv=notrunc status=none
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# Entry: active, CHS 0/1/1 to 32/15/63, type 06h (FAT16), LBA start and length; then the signature.
printf "\\x80\\x01\\x01\\x00\\x06\\x0f\\x3f\\x$(printf %02x $((cylinders - 1)))$(le32 $start)$(le32 $sectors)" |
  dd of="$disk" bs=1 seek=446 conv=notrunc status=none
printf '\x55\xaa' | dd of="$disk" bs=1 seek=510 conv=notrunc status=none
part="$disk@@$((start * 512))"
mformat -i "$part" -T "$sectors" -h 16 -s 63 -H "$start" -v ZELVA ::
syslinux --install --offset $((start * 512)) "$disk"
mcopy -i "$part" "$linux/bzImage" ::/LINUX
mcopy -i "$part" "$work/syslinux.cfg" ::/SYSLINUX.CFG

# Isolinux CD: no-emulation El Torito boot.
mkdir -p "$work/iso/isolinux" "$work/iso/boot"
cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 "$work/iso/isolinux/"
cp "$linux/bzImage" "$work/iso/boot/linux"
cp "$memtest" "$work/iso/boot/memtest"
syslinux_cfg memtest /boot/linux /boot/memtest > "$work/iso/isolinux/isolinux.cfg"
quietly xorriso -as mkisofs -o "$result/isolinux.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat \
  -no-emul-boot -boot-load-size 4 -boot-info-table "$work/iso"

# Syslinux on a 2.88 MB floppy (36 sectors a track).
floppy=$result/syslinux-2880.img
truncate -s 2949120 "$floppy"
mformat -i "$floppy" -f 2880 -v ZELVA ::
syslinux --install "$floppy"
mcopy -i "$floppy" "$linux/bzImage" ::/LINUX
mcopy -i "$floppy" "$work/syslinux.cfg" ::/SYSLINUX.CFG

# GRUB on a hard disk, as its installer would put it: boot.img's code in the MBR, core.img (with the
# BIOS disk, partition table and FAT modules) from sector 1, the FAT16 partition from sector 2048
# (cylinder 2, head 0, sector 33) to the end holding the configuration and the Linux guest.
disk=$result/grub-disk.img
start=2048 sectors=$((cylinders * 16 * 63 - 2048))
truncate -s $((cylinders * 16 * 63 * 512)) "$disk"
quietly grub-mkimage -O i386-pc -o "$work/core.img" -p '(hd0,msdos1)/boot/grub' \
  biosdisk part_msdos fat normal linux ls cat echo search lsmmap
dd if=/usr/lib/grub/i386-pc/boot.img of="$disk" bs=440 count=1 conv=notrunc status=none
dd if="$work/core.img" of="$disk" bs=512 seek=1 conv=notrunc status=none
printf "\\x80\\x00\\x21\\x02\\x06\\x0f\\x3f\\x$(printf %02x $((cylinders - 1)))$(le32 $start)$(le32 $sectors)" |
  dd of="$disk" bs=1 seek=446 conv=notrunc status=none
printf '\x55\xaa' | dd of="$disk" bs=1 seek=510 conv=notrunc status=none
part="$disk@@$((start * 512))"
mformat -i "$part" -T "$sectors" -h 16 -s 63 -H "$start" -v ZELVA ::
mmd -i "$part" ::/boot ::/boot/grub
printf 'set timeout=3\nterminal_output console\nmenuentry "Linux guest from the hard disk" {\n  linux /LINUX\n}\n' \
  > "$work/grub-disk.cfg"
mcopy -i "$part" "$work/grub-disk.cfg" ::/boot/grub/grub.cfg
mcopy -i "$part" "$linux/bzImage" ::/LINUX

zv_cache_publish images "$key" "$result"
echo "$out"
