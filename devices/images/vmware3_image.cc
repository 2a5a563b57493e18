#include "devices/images/vmware3_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using H = vmware3_image_t::_COW_Header;

const Bit32u kMagic = 0x44574F43;  // "COWD"
const Bit32u kHeaderVersion = 3;
const Bit32u kCreatorVersion = 2;
const Bit32u kMaxBlockSectors = 65536;

logfunctions *hd_log() { return zv_image_log(); }

}  // namespace

ssize_t vmware3_image_t::read_header(int fd, _COW_Header &header) { return ::read(fd, header.raw, HEADER_SIZE); }

ssize_t vmware3_image_t::write_header(int fd, const _COW_Header &header) {
  return ::write(fd, header.raw, HEADER_SIZE);
}

ssize_t vmware3_image_t::read_ints(int fd, Bit32u *words, size_t count) {
  std::vector<Bit8u> raw(count * 4);
  ssize_t got = ::read(fd, raw.data(), raw.size());
  for (size_t i = 0; got > 0 && i < size_t(got) / 4; i++) words[i] = zv_get_le32(&raw[i * 4]);
  return got;
}

ssize_t vmware3_image_t::write_ints(int fd, const Bit32u *words, size_t count) {
  std::vector<Bit8u> raw(count * 4);
  for (size_t i = 0; i < count; i++) zv_put_le32(&raw[i * 4], words[i]);
  return ::write(fd, raw.data(), raw.size());
}

bool vmware3_image_t::is_valid_header(const _COW_Header &header) {
  if (header.get(H::MAGIC) != kMagic) {
    hd_log()->ldebug("not a vmware3 COW disk");
    return false;
  }
  if (header.get(H::HEADER_VERSION) != kHeaderVersion) {
    hd_log()->ldebug("unsupported vmware3 COW disk header version");
    return false;
  }
  if (header.get(H::CREATOR_VERSION) != kCreatorVersion) {
    hd_log()->ldebug("unsupported vmware3 COW disk version");
    return false;
  }
  // A block is a power of two of sectors, at most one second-level table's 32 MiB, so the blocks
  // tile every table exactly.
  Bit32u block_sectors = header.get(H::BLOCK_SECTORS);
  return block_sectors != 0 && block_sectors <= kMaxBlockSectors && (block_sectors & (block_sectors - 1)) == 0;
}

std::string vmware3_image_t::generate_cow_name(const char *path, Bit32u k) {
  std::string base = path ? path : "";
  if (k == 0) return base;
  char number[16];
  snprintf(number, sizeof number, "-%02u", unsigned(k + 1));
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) return base + number;
  return base.substr(0, dot) + number + base.substr(dot);
}

namespace {

// Reads `words` little-endian u32 at a byte offset; true only when all of them arrived.
bool read_table(int fd, Bit64u at, std::vector<Bit32u> &words) {
  if (::lseek(fd, off_t(at), SEEK_SET) != off_t(at)) return false;
  return vmware3_image_t::read_ints(fd, words.data(), words.size()) == ssize_t(words.size() * 4);
}

// Writes `count` words little-endian at a byte offset; true only when all of them arrived.
bool write_words(int fd, Bit64u at, const Bit32u *words, size_t count) {
  std::vector<Bit8u> raw(count * 4);
  for (size_t i = 0; i < count; i++) zv_put_le32(&raw[i * 4], words[i]);
  return zv_pwrite_all(fd, raw.data(), raw.size(), off_t(at));
}

}  // namespace

bool vmware3_image_t::open_chain_file(cow_file_t &file, const std::string &name, Bit32u k, Bit32u block_sectors,
                                      Bit64s &running) {
  const char *n = name.c_str();
  file.fd = zv_open_image_file(n, O_RDWR, zv_image_lock::exclusive);
  if (file.fd < 0) {
    hd_log()->panic("unable to open vmware3 COW Disk file '%s'", n);
    return false;
  }
  if (read_header(file.fd, file.header) != HEADER_SIZE) {
    hd_log()->panic("unable to read header or invalid header in vmware3 COW Disk file '%s'", n);
    return false;
  }
  const H &h = file.header;
  // Every file of the chain must match the first one's shape and know its own place.
  if (!is_valid_header(h) || h.get(H::BLOCK_SECTORS) != block_sectors || h.get(H::CHAIN_INDEX) != k) {
    hd_log()->panic("invalid vmware3 COW Disk file '%s'", n);
    return false;
  }
  Bit64s bytes = Bit64s(h.get(H::TOTAL_SECTORS)) * 512;
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    hd_log()->panic("unable to seek vmware3 COW Disk file '%s'", n);
    return false;
  }
  Bit64u file_bytes = Bit64u(st.st_size);
  file.length.start(file.fd, n);
  Bit32u flb_count = h.get(H::FLB_COUNT);
  Bit64u flb_at = Bit64u(h.get(H::FLB_OFFSET_SECTORS)) * 512;
  // Tables are allocated only when the file holds them.
  if (flb_at + Bit64u(flb_count) * 4 > file_bytes) {
    hd_log()->panic("unable to read flb from vmware3 COW Disk file '%s'", n);
    return false;
  }
  try {
    file.flb.assign(flb_count, 0);
  } catch (const std::bad_alloc &) {
    hd_log()->panic("cannot allocate %d bytes for flb in vmware3 COW Disk '%s'", int(flb_count * 4), n);
    return false;
  }
  try {
    file.slb.resize(flb_count);
  } catch (const std::bad_alloc &) {
    hd_log()->panic("cannot allocate %d bytes for slb in vmware3 COW Disk '%s'", int(flb_count * sizeof(void *)), n);
    return false;
  }
  if (::lseek(file.fd, off_t(flb_at), SEEK_SET) != off_t(flb_at)) {
    hd_log()->panic("unable to seek vmware3 COW Disk file '%s'", n);
    return false;
  }
  if (read_ints(file.fd, file.flb.data(), flb_count) != ssize_t(flb_count) * 4) {
    hd_log()->panic("unable to read flb from vmware3 COW Disk file '%s'", n);
    return false;
  }
  // Only the entries that cover this file's range can ever be used: the rest keep no table.
  Bit64u reachable = (Bit64u(bytes) + (Bit64u(1) << first_level_shift) - 1) >> first_level_shift;
  // Everything the tables name must lie below next_free_sector, or a new table or block would be
  // written over it.
  Bit64u next_free = h.get(H::NEXT_FREE_SECTOR);
  Bit64u used_end = std::max<Bit64u>(HEADER_SIZE / 512, (flb_at + Bit64u(flb_count) * 4 + 511) / 512);
  for (Bit32u i = 0; i < flb_count; i++) {
    if (file.flb[i] == 0) continue;
    used_end = std::max<Bit64u>(used_end, Bit64u(file.flb[i]) + slb_sectors());
    if (i >= reachable) continue;
    try {
      file.slb[i].assign(slb_entries, 0);
    } catch (const std::bad_alloc &) {
      hd_log()->panic("cannot allocate %d bytes for slb[] in vmware3 COW Disk '%s'", int(slb_entries * 4), n);
      return false;
    }
    Bit64u at = Bit64u(file.flb[i]) * 512;
    if (::lseek(file.fd, off_t(at), SEEK_SET) != off_t(at)) {
      hd_log()->panic("unable to seek vmware3 COW Disk file '%s'", n);
      return false;
    }
    if (!read_table(file.fd, at, file.slb[i])) {
      hd_log()->panic("unable to read slb from vmware3 COW Disk file '%s'", n);
      return false;
    }
    for (Bit32u entry : file.slb[i])
      if (entry != 0) used_end = std::max<Bit64u>(used_end, Bit64u(entry) + block_sectors);
  }
  if (next_free < used_end) {
    hd_log()->panic("next free sector of vmware3 COW Disk file '%s' lies inside its data", n);
    return false;
  }
  file.first_byte = running;
  running += bytes;
  file.end_byte = running;
  file.block_offset = INVALID_OFFSET;
  file.synced = true;
  return true;
}

int vmware3_image_t::open(const char *path) {
  // Only the header is read here; the chain's files are opened and locked one by one below.
  int fd = zv_open_image_file(path, O_RDWR, zv_image_lock::none);
  if (fd < 0) return -1;
  _COW_Header first;
  ssize_t got = read_header(fd, first);
  ::close(fd);
  if (got != HEADER_SIZE) {
    hd_log()->panic("unable to read vmware3 COW Disk header from file '%s'", path);
    return -1;
  }
  if (!is_valid_header(first)) {
    hd_log()->panic("invalid vmware3 COW Disk image");
    return -1;
  }
  Bit32u block_sectors = first.get(H::BLOCK_SECTORS);
  block_size = block_sectors * 512;
  slb_entries = (Bit32u(1) << first_level_shift) / block_size;
  Bit32u chain_count = first.get(H::CHAIN_COUNT);
  if (chain_count == 0) chain_count = 1;
  chain_files.clear();
  Bit64s running = 0;
  // The records are added as their files are found, so a chain count in a damaged header never
  // reserves more than the files that exist.
  for (Bit32u k = 0; k < chain_count; k++) {
    chain_files.emplace_back();
    active_file = &chain_files.back();
    if (!open_chain_file(chain_files.back(), generate_cow_name(path, k), k, block_sectors, running)) {
      close();
      return -1;
    }
  }
  active_file = &chain_files[0];
  position = 0;
  const H &h = first;
  if (h.get(H::DISK_TOTAL_SECTORS) != 0) {
    cylinders = h.get(H::DISK_CYLINDERS);
    heads = h.get(H::DISK_HEADS);
    sectors = h.get(H::DISK_SECTORS);
  } else {
    cylinders = h.get(H::FILE_CYLINDERS);
    heads = h.get(H::FILE_HEADS);
    sectors = h.get(H::FILE_SECTORS);
  }
  return 1;
}

Bit32u *vmware3_image_t::slb_entry(cow_file_t &file, Bit64u relative) {
  Bit64u i1 = relative >> first_level_shift;
  Bit64u i2 = (relative & ((Bit64u(1) << first_level_shift) - 1)) / block_size;
  if (i1 >= file.flb.size() || i2 >= file.slb[i1].size()) return nullptr;
  return &file.slb[i1][i2];
}

Bit32s vmware3_image_t::perform_seek() {
  if (!active_file) return -1;
  if (position < active_file->first_byte || position >= active_file->end_byte) {
    if (!sync()) {
      hd_log()->ldebug("could not sync before switching vmware3 COW files");
      return -1;
    }
    if (position < 0 || position >= chain_files.back().end_byte) return -1;
    size_t index = active_index();
    while (position < chain_files[index].first_byte) index--;
    while (position >= chain_files[index].end_byte) index++;
    // Only the active file holds a cached block (it was written back above).
    active_file->tlb.clear();
    active_file->tlb.shrink_to_fit();
    active_file->block_offset = INVALID_OFFSET;
    active_file = &chain_files[index];
  }
  cow_file_t &file = *active_file;
  if (file.block_offset != INVALID_OFFSET && Bit64u(position) >= file.block_offset &&
      Bit64u(position) < file.block_offset + block_size)
    return Bit32s(Bit64u(position) - file.block_offset);
  if (!sync()) {
    hd_log()->ldebug("could not sync before seeking vmware3 COW file");
    return -1;
  }
  Bit64u relative = Bit64u(position - file.first_byte);
  Bit64u i1 = relative >> first_level_shift;
  if (i1 >= file.flb.size()) return -1;
  if (file.flb[i1] != 0 && file.slb[i1].empty()) return -1;
  if (file.tlb.size() != block_size) {
    try {
      file.tlb.assign(block_size, 0);
    } catch (const std::bad_alloc &) {
      return -1;
    }
  }
  file.block_offset = INVALID_OFFSET;
  Bit32u entry = 0;
  if (!file.slb[i1].empty()) {
    const Bit32u *slot = slb_entry(file, relative);
    if (!slot) return -1;
    entry = *slot;
  }
  if (entry != 0) {
    off_t at = off_t(entry) * 512;
    if (!zv_pread_all(file.fd, file.tlb.data(), block_size, at)) {
      file.length.intact(file.fd);
      hd_log()->ldebug("could not read %d bytes from vmware3 COW image", int(block_size));
      return -1;
    }
  } else {
    memset(file.tlb.data(), 0, block_size);
  }
  file.block_offset = Bit64u(file.first_byte) + (relative - relative % block_size);
  return Bit32s(Bit64u(position) - file.block_offset);
}

bool vmware3_image_t::sync() {
  if (!active_file || active_file->synced) return true;
  cow_file_t &file = *active_file;
  Bit64u relative = file.block_offset - Bit64u(file.first_byte);
  Bit64u i1 = relative >> first_level_shift;
  if (i1 >= file.flb.size()) return false;
  if (file.slb[i1].empty()) {
    try {
      file.slb[i1].assign(slb_entries, 0);
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  Bit32u *slot = slb_entry(file, relative);
  if (!slot) return false;
  // A file that was cut would take new blocks over the lost ones and grow back over holes.
  if (!file.length.intact(file.fd)) return false;
  if (*slot == 0) return allocate_block(file, i1, slot);
  // A block the file already holds takes only the bytes that changed.
  Bit32u from = file.dirty_from, to = file.dirty_to;
  off_t at = off_t(*slot) * 512 + from;
  if (!zv_pwrite_all(file.fd, file.tlb.data() + from, to - from, at)) {
    hd_log()->ldebug("could not write tlb to vmware3 COW image on sync");
    return false;
  }
  file.length.grew_to(Bit64u(at) + (to - from));
  file.synced = true;
  file.dirty_from = file.dirty_to = 0;
  return true;
}

bool vmware3_image_t::allocate_block(cow_file_t &file, Bit64u i1, Bit32u *slot) {
  H &h = file.header;
  const Bit32u old_next = h.get(H::NEXT_FREE_SECTOR);
  const bool new_table = file.flb[i1] == 0;
  Bit64u next = old_next;
  Bit64u table_at = new_table ? next : file.flb[i1];
  if (new_table) next += slb_sectors();
  Bit64u block_at = next;
  next += block_size / 512;
  // A new table and block must still be addressable with 32-bit sector numbers.
  if (next > 0xFFFFFFFFu) return false;
  // Data before the tables that name it: the block (and a new second-level table) go to free space
  // first, then the header claims that space, and only then does one table entry make the block
  // part of the disk. A failure at any step leaves the file naming nothing it does not hold, and
  // the allocation is taken back in memory.
  auto undo = [&]() {
    *slot = 0;
    if (new_table) file.flb[i1] = 0;
    h.set(H::NEXT_FREE_SECTOR, old_next);
    return false;
  };
  if (!zv_pwrite_all(file.fd, file.tlb.data(), block_size, off_t(block_at * 512))) {
    hd_log()->ldebug("could not write tlb to vmware3 COW image on sync");
    return undo();
  }
  file.length.grew_to(block_at * 512 + block_size);
  *slot = Bit32u(block_at);
  if (new_table) {
    if (!write_words(file.fd, table_at * 512, file.slb[i1].data(), slb_entries)) {
      hd_log()->ldebug("could not re-write slb to vmware3 COW image on sync");
      return undo();
    }
    file.length.grew_to(table_at * 512 + Bit64u(slb_entries) * 4);
  }
  h.set(H::NEXT_FREE_SECTOR, Bit32u(next));
  if (!zv_pwrite_all(file.fd, h.raw, HEADER_SIZE, 0)) {
    hd_log()->ldebug("could not re-write header to vmware3 COW image on sync");
    return undo();
  }
  if (new_table) {
    file.flb[i1] = Bit32u(table_at);
    Bit64u entry_at = Bit64u(h.get(H::FLB_OFFSET_SECTORS)) * 512 + i1 * 4;
    if (!write_words(file.fd, entry_at, &file.flb[i1], 1)) {
      hd_log()->ldebug("could not re-write flb to vmware3 COW image on sync");
      return undo();
    }
  } else {
    Bit64u entry_at = table_at * 512 + Bit64u(slot - file.slb[i1].data()) * 4;
    if (!write_words(file.fd, entry_at, slot, 1)) {
      hd_log()->ldebug("could not re-write slb to vmware3 COW image on sync");
      return undo();
    }
  }
  file.synced = true;
  file.dirty_from = file.dirty_to = 0;
  return true;
}

Bit32s vmware3_image_t::read(void *buf, Bit32u count) {
  Bit8u *out = static_cast<Bit8u *>(buf);
  Bit32u total = 0;
  while (count > 0) {
    Bit32s offset = perform_seek();
    if (offset < 0) {
      hd_log()->ldebug("vmware3 COW read failed on %d bytes", int(count));
      return -1;
    }
    // A piece never passes the end of the active file's range, so the position cannot wrap.
    Bit32u piece = std::min<Bit32u>(block_size - Bit32u(offset), count);
    piece = Bit32u(std::min<Bit64s>(piece, active_file->end_byte - position));
    memcpy(out, active_file->tlb.data() + offset, piece);
    position += piece;
    out += piece;
    total += piece;
    count -= piece;
  }
  return Bit32s(total);
}

Bit32s vmware3_image_t::write(const void *buf, Bit32u count) {
  const Bit8u *in = static_cast<const Bit8u *>(buf);
  Bit32u total = 0;
  while (count > 0) {
    Bit32s offset = perform_seek();
    if (offset < 0) return -1;
    cow_file_t &file = *active_file;
    Bit32u piece = std::min<Bit32u>(block_size - Bit32u(offset), count);
    piece = Bit32u(std::min<Bit64s>(piece, file.end_byte - position));
    memcpy(file.tlb.data() + offset, in, piece);
    Bit32u end = Bit32u(offset) + piece;
    if (file.synced) {
      file.dirty_from = Bit32u(offset);
      file.dirty_to = end;
    } else {
      file.dirty_from = std::min<Bit32u>(file.dirty_from, Bit32u(offset));
      file.dirty_to = std::max(file.dirty_to, end);
    }
    file.synced = false;
    // Written through at once: the write is complete only when the file holds it.
    if (!sync()) {
      hd_log()->ldebug("failed to sync when writing %d bytes", int(count));
      // The file keeps what it held; the next access reads the block from there again, so neither
      // a read nor a move to another block ever sees bytes that were not stored.
      file.synced = true;
      file.dirty_from = file.dirty_to = 0;
      file.block_offset = INVALID_OFFSET;
      return -1;
    }
    position += piece;
    in += piece;
    total += piece;
    count -= piece;
  }
  return Bit32s(total);
}

Bit64s vmware3_image_t::lseek(Bit64s offset, int whence) {
  Bit64s target;
  if (whence == SEEK_SET) {
    target = offset;
  } else if (whence == SEEK_CUR) {
    target = position + offset;
  } else if (whence == SEEK_END) {
    if (!active_file) return -1;
    target = offset + Bit64s(active_file->header.get(H::DISK_TOTAL_SECTORS)) * 512;
  } else {
    hd_log()->ldebug("unknown 'whence' value (%d) when trying to seek vmware3 COW image", whence);
    return -1;
  }
  if (target < 0) return -1;
  position = target;
  return position;
}

void vmware3_image_t::close() {
  if (active_file && !sync())
    hd_log()->error("could not write the last modified block back to vmware3 COW image on close");
  for (cow_file_t &file : chain_files)
    if (file.fd >= 0) ::close(file.fd);
  chain_files.clear();
  active_file = nullptr;
}
