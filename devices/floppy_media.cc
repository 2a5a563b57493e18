// The disks behind the floppy controller: drive set-up with the CMOS drive bytes, the media types,
// opening and measuring image files, insert and eject, and the sector transfers to and from the image.
// Image files are untrusted: their size and kind are checked, every host call's result is checked, and
// a failed transfer is reported to the caller so that the guest sees a failed command.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devices/devices.h"
#include "devices/floppy.h"
#include "devices/images/device_image.h"
#include "framework/options.h"

namespace {

// Each row gives the type, tracks, heads, sectors per track and total sectors. The last must stay
// the product of the three before it, as 80 * 2 * 18 = 2880, because evaluate_media copies both
// and floppy_xfer takes the disk's end from the total.
const floppy_geometry_t kGeometry[] = {
    {ZV_FLOPPY_160K, 40, 1, 8, 320},   {ZV_FLOPPY_180K, 40, 1, 9, 360},   {ZV_FLOPPY_320K, 40, 2, 8, 640},
    {ZV_FLOPPY_360K, 40, 2, 9, 720},   {ZV_FLOPPY_720K, 80, 2, 9, 1440},  {ZV_FLOPPY_1_2, 80, 2, 15, 2400},
    {ZV_FLOPPY_1_44, 80, 2, 18, 2880}, {ZV_FLOPPY_2_88, 80, 2, 36, 5760},
};

// CMOS drive codes for the type codes 10 ("none") to 18.
const Bit8u kCmosDriveCode[9] = {0, 2, 4, 5, 3, 1, 6, 7, 8};

// Every number other than 0 yields the second drive's options, so callers must have ruled out
// drives above 1 before they get here.
zv_floppy_options *drive_options(unsigned drive) {
  return drive == 0 ? &zv_options.floppya : &zv_options.floppyb;
}

}  // namespace

// Returns a pointer into the static table, or null for a type without a row, which callers must
// test for.
const floppy_geometry_t *zv_floppy_geometry(Bit32u type) {
  for (const floppy_geometry_t &g : kGeometry) {
    if (g.type == type) return &g;
  }
  return nullptr;
}

// Setting the descriptor to -1 makes a second call harmless. The media_present flag is left alone,
// so a caller that ejects must clear it itself.
void zv_floppy_ctrl_c::close_media(floppy_t *media) {
  if (media->fd >= 0) close(media->fd);
  media->fd = -1;
}

void zv_floppy_ctrl_c::log_media(unsigned drive, const char *path) {
  const floppy_t &m = s.media[drive];
  info("fd%u: '%s' ro=%d, h=%d,t=%d,spt=%d", drive, path, int(m.write_protected), int(m.heads), int(m.tracks),
       int(m.sectors_per_track));
}

void zv_floppy_ctrl_c::setup_drives(void) {
  // Cleared first because setup_drive merges one nibble per drive into this register and keeps the
  // other.
  zv_devices.cmos->set_reg(0x10, 0);
  s.num_supported_floppies = 0;
  for (unsigned d = 0; d < 4; d++) {
    s.device_type[d] = ZV_FLOPPY_NONE;
    s.media[d].type = ZV_FLOPPY_NONE;
  }
  setup_drive(0);
  setup_drive(1);
  // The mask clears bits 0, 6 and 7 and keeps the rest of the equipment byte. Bit 0 then says that
  // a floppy drive exists and bits 6-7 hold the count less one: two drives add 0x41, one adds
  // 0x01, none adds nothing.
  Bit8u equipment = Bit8u(zv_devices.cmos->get_reg(0x14) & 0x3E);
  if (s.num_supported_floppies > 0) equipment |= Bit8u(((s.num_supported_floppies - 1) << 6) | 1);
  zv_devices.cmos->set_reg(0x14, equipment);
}

void zv_floppy_ctrl_c::setup_drive(unsigned drive) {
  zv_floppy_options *fd = drive_options(drive);
  floppy_t &media = s.media[drive];
  // An image left open by an earlier set-up would lose its descriptor here if it were not closed
  // first.
  close_media(&media);
  media.sectors_per_track = media.sectors = media.tracks = media.heads = 0;
  s.media_present[drive] = false;
  Bit32s devtype = fd->Odevtype->get();
  // The value indexes kCmosDriveCode below, so anything out of range becomes "none" before it is
  // used.
  if (devtype < ZV_FLOPPY_NONE || devtype > ZV_FLOPPY_LAST) devtype = ZV_FLOPPY_NONE;
  s.device_type[drive] = Bit8u(devtype);
  Bit8u code = kCmosDriveCode[devtype - ZV_FLOPPY_NONE];
  Bit8u cmos10 = Bit8u(zv_devices.cmos->get_reg(0x10));
  // The first drive owns the high nibble and the second the low one. Type code 12 has index 2 and
  // drive code 4, so two such drives give 0x44.
  if (drive == 0)
    cmos10 = Bit8u((cmos10 & 0x0F) | (code << 4));
  else
    cmos10 = Bit8u((cmos10 & 0xF0) | code);
  zv_devices.cmos->set_reg(0x10, cmos10);
  if (code >= 6) info("WARNING: %s floppy uses of reserved CMOS floppy drive type %u", drive == 0 ? "1st" : "2nd", code);
  if (devtype != ZV_FLOPPY_NONE) s.num_supported_floppies++;

  // A disk that cannot be opened turns the option to ejected, so the configuration agrees with
  // media_present. The drive itself stays counted, with or without a disk.
  if (fd->Otype->get() != ZV_FLOPPY_NONE && fd->Ostatus->get() == ZV_MEDIA_INSERTED) {
    const char *path = fd->Opath->get_value_ptr();
    if (evaluate_media(unsigned(fd->Otype->get()), path, &media))
      s.media_present[drive] = true;
    else
      fd->Ostatus->set(ZV_MEDIA_EJECTED);
    log_media(drive, path);
  }
}

// Opens the image and fills in the geometry for the given type. It neither reads nor sets
// media_present: the caller does that from the result. The disk held before is closed even when
// the new one then fails.
bool zv_floppy_ctrl_c::evaluate_media(unsigned type, const char *path, floppy_t *media) {
  if (type == ZV_FLOPPY_NONE) return false;
  close_media(media);
  media->write_protected = false;
  // Locked like a disk image: for this process alone while it may be written, shared when read only,
  // so that a second run cannot write a disk this one uses.
  media->fd = zv_open_image_file(path, O_RDWR | O_CLOEXEC, zv_image_lock::exclusive);
  if (media->fd < 0 && errno == EBUSY) {
    // In use by another process (the panic names it): no read-only fallback beside its writes.
    media->type = type;
    return false;
  }
  // Any other failure, such as a file without write permission, gets a second try read only. The
  // write_protected flag set here is what makes floppy_xfer refuse writes later.
  if (media->fd < 0) {
    info("tried to open '%s' read/write: %s", path, strerror(errno));
    media->write_protected = true;
    media->fd = zv_open_image_file(path, O_RDONLY | O_CLOEXEC, zv_image_lock::shared);
    if (media->fd < 0) {
      info("tried to open '%s' read only: %s", path, strerror(errno));
      media->type = type;
      return false;
    }
  }
  struct stat st;
  // Asks about the open descriptor and not the path, so the answer describes the very file that
  // was opened.
  if (fstat(media->fd, &st) != 0) {
    panic("fstat floppy 0 drive image file returns error: %s", strerror(errno));
    return false;
  }
  const floppy_geometry_t *g = zv_floppy_geometry(type);
  if (!g) {
    panic("evaluate_media: unknown media type");
    return false;
  }
  media->type = type;
  if (S_ISREG(st.st_mode)) {
    unsigned long size = (unsigned long)st.st_size;
    // This type also takes two larger formats, told apart by exact size: 80 * 2 * 21 * 512 =
    // 1720320 and 82 * 2 * 21 * 512 = 1763328. A file below 1474560 bytes still gets the full
    // 18-sector geometry, and floppy_xfer fills reads past its end with zeros.
    if (type == ZV_FLOPPY_1_44) {
      if (st.st_size <= 1474560) {
        media->tracks = 80, media->heads = 2, media->sectors_per_track = 18;
      } else if (st.st_size == 1720320) {
        media->tracks = 80, media->heads = 2, media->sectors_per_track = 21;
      } else if (st.st_size == 1763328) {
        media->tracks = 82, media->heads = 2, media->sectors_per_track = 21;
      } else {
        info("evaluate_media: file '%s' of unknown size %lu", path, size);
        return false;
      }
      // Computed and not taken from the table, whose 2880 would cut off the larger formats: 82 * 2
      // * 21 gives 3444.
      media->sectors = media->tracks * media->heads * media->sectors_per_track;
      return true;
    }
    media->tracks = g->tracks, media->heads = g->heads, media->sectors_per_track = g->sectors_per_track;
    media->sectors = g->sectors;
    // Only a file that is too large is refused. For the 360K type the limit is 720 * 512 = 368640
    // bytes; a shorter image passes.
    if (st.st_size > off_t(g->sectors) * 512) {
      info("evaluate_media: size of file '%s' (%lu) too large for selected type", path, size);
      return false;
    }
    return true;
  }
  // A device node's st_size does not tell the size of its medium, so the geometry of the selected
  // type is taken without a size check.
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    media->tracks = g->tracks, media->heads = g->heads, media->sectors_per_track = g->sectors_per_track;
    media->sectors = g->sectors;
    return true;
  }
  info("unknown mode type");
  return false;
}

unsigned zv_floppy_ctrl_c::get_media_status(unsigned drive) { return drive < 2 && s.media_present[drive] ? 1 : 0; }

// Returns the state reached, 1 for inserted and 0 for ejected, which can differ from the one asked
// for when the image is not accepted.
unsigned zv_floppy_ctrl_c::set_media_status(unsigned drive, unsigned status) {
  if (drive > 1) {
    error("set_media_status: no floppy drive %u", drive);
    return 0;
  }
  zv_floppy_options *fd = drive_options(drive);
  unsigned wanted_type = unsigned(fd->Otype->get());
  bool want = status != 0;
  // A request that changes nothing ends here. With a disk in place only a different type leads to
  // a reopen, so a new path of the same type takes effect after an eject.
  if (want == s.media_present[drive]) {
    if (!want) return 0;
    if (s.media[drive].type == wanted_type) return 1;
  }
  if (!want) {
    close_media(&s.media[drive]);
    s.media_present[drive] = false;
    fd->Ostatus->set(ZV_MEDIA_EJECTED);
    // Bit 7 is the disk-change line. It is set on insert as well as on eject, so the guest can
    // notice a swapped disk.
    s.digital_input[drive] |= 0x80;
    return 0;
  }
  const char *path = fd->Opath->get_value_ptr();
  if (strcmp(path, "none") == 0) return 0;
  if (evaluate_media(wanted_type, path, &s.media[drive])) {
    s.media_present[drive] = true;
    log_media(drive, path);
    fd->Ostatus->set(ZV_MEDIA_INSERTED);
    s.digital_input[drive] |= 0x80;
    return 1;
  }
  // evaluate_media has already closed the previous disk, so the drive must count as empty even if
  // it held one before.
  s.media_present[drive] = false;
  fd->Ostatus->set(ZV_MEDIA_EJECTED);
  return 0;
}

bool zv_floppy_ctrl_c::transfer_current_sector(unsigned drive, unsigned direction) {
  if (drive > 1 || !s.media_present[drive] || s.sector[drive] == 0) return false;
  const floppy_t &m = s.media[drive];
  // Sectors count from 1, hence the check for 0 above and the subtraction here. On a 1.44M disk,
  // cylinder 1, head 0, sector 1 gives (1 * 2 + 0) * 18 + 0 = 36, byte offset 18432.
  Bit32u logical = (Bit32u(s.cylinder[drive]) * m.heads + s.head[drive]) * m.sectors_per_track + (s.sector[drive] - 1);
  return floppy_xfer(Bit8u(drive), logical * 512, s.floppy_buffer, sizeof s.floppy_buffer, direction);
}

bool zv_floppy_ctrl_c::floppy_xfer(Bit8u drive, Bit32u offset, Bit8u *buffer, Bit32u bytes, unsigned direction) {
  if (drive > 1 || s.device_type[drive] == ZV_FLOPPY_NONE) {
    panic("floppy_xfer: bad drive #%d", int(drive));
    return false;
  }
  const floppy_t &m = s.media[drive];
  // Summed in 64 bits, since an offset near the top of the 32-bit range could wrap round and seem
  // to lie inside the disk.
  bool inside = Bit64u(offset) + bytes <= Bit64u(m.sectors) * 512;
  if (direction == ZV_FLOPPY_TO_DISK) {
    if (m.write_protected) {
      panic("floppy_xfer: write to write-protected disk %u refused", unsigned(drive));
      return false;
    }
    if (!inside) {
      error("floppy_xfer: write at offset %u beyond the end of the disk refused", unsigned(offset));
      return false;
    }
  } else if (!inside) {
    // Beyond the last sector (the transfer ran past the last cylinder): nothing there, zeros.
    info("read() on floppy image returns 0");
    memset(buffer, 0, bytes);
    return true;
  }
  // The loops below rely on the file position and pass no offset of their own, so a seek that
  // lands elsewhere must end the transfer.
  if (lseek(m.fd, off_t(offset), SEEK_SET) != off_t(offset)) {
    panic("could not perform lseek() on floppy image file");
    return false;
  }
  Bit32u done = 0;
  if (direction == ZV_FLOPPY_FROM_DISK) {
    while (done < bytes) {
      // A read may return fewer bytes than asked for, so the loop goes on from what it has until
      // the buffer is full or the file ends. An interrupted call is simply repeated.
      ssize_t got = ::read(m.fd, buffer + done, bytes - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error("read() on floppy image failed: %s", strerror(errno));
        return false;
      }
      if (got == 0) break;
      done += Bit32u(got);
    }
    // The image may be shorter than its geometry. With a 1000-byte file, reading the sector at
    // offset 512 gets 488 bytes, and the other 24 become zeros; the transfer still counts as good.
    if (done < bytes) {
      if (done > 0)
        info("partial read() on floppy image returns %u/%u", unsigned(done), unsigned(bytes));
      else
        info("read() on floppy image returns 0");
      memset(buffer + done, 0, bytes - done);
    }
    return true;
  }
  while (done < bytes) {
    ssize_t put = ::write(m.fd, buffer + done, bytes - done);
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever. Bytes
    // written by earlier rounds stay in the image.
    if (put <= 0) {
      panic("could not perform write() on floppy image file");
      return false;
    }
    done += Bit32u(put);
  }
  return true;
}
