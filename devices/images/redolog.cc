#include "devices/images/redolog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "devices/images/device_image.h"

namespace {

const char kMagic[] = "Zelva Virtual HD Image";
const char kType[] = "Redolog";
const Bit32u kVersion = 0x00010000;

// Header layout.
const int kMagicAt = 0, kTypeAt = 32, kSubtypeAt = 48, kVersionAt = 64, kHeaderSizeAt = 68;
const int kCatalogAt = 72, kBitmapAt = 76, kExtentAt = 80, kDiskAt = 84;

void put_text(Bit8u *header, int at, int width, const char *text) {
  memset(header + at, 0, size_t(width));
  strncpy(reinterpret_cast<char *>(header + at), text, size_t(width - 1));
}

// Compares a zero-ended text field; a field without its zero never matches.
bool text_is(const Bit8u *header, int at, int width, const char *text) {
  const char *field = reinterpret_cast<const char *>(header + at);
  return memchr(field, 0, size_t(width)) != nullptr && strcmp(field, text) == 0;
}

logfunctions *hd_log() { return zv_image_log(); }

}  // namespace

Bit32u redolog_t::catalog_entries() const { return zv_get_le32(header + kCatalogAt); }
Bit32u redolog_t::bitmap_size() const { return zv_get_le32(header + kBitmapAt); }
Bit32u redolog_t::extent_size() const { return zv_get_le32(header + kExtentAt); }
Bit64u redolog_t::disk_size() const { return zv_get_le64(header + kDiskAt); }

bool redolog_t::sizes_for(Bit64u size, Bit32u &entries, Bit32u &bitmap_bytes, Bit32u &extent) {
  // Starting at 512 extents of 4 KiB, the bitmap and then the catalog double in turn until the
  // extents cover the disk. The header keeps the sizes in 32 bits.
  Bit64u n = 512, b = 1;
  for (int step = 1;; step++) {
    Bit64u e = b * 4096;
    if (e > 0xFFFFFFFFu || n > 0xFFFFFFFFu) return false;
    entries = Bit32u(n);
    bitmap_bytes = Bit32u(b);
    extent = Bit32u(e);
    if (size <= n * e) return true;
    if (step & 1)
      b *= 2;
    else
      n *= 2;
  }
}

int redolog_t::make_header(const char *subtype, Bit64u size) {
  Bit32u entries, bitmap_bytes, extent;
  if (!sizes_for(size, entries, bitmap_bytes, extent)) {
    hd_log()->panic("redolog : disk size %llu is too large", (unsigned long long)size);
    return -1;
  }
  zv_put_le32(header + kCatalogAt, entries);
  zv_put_le32(header + kBitmapAt, bitmap_bytes);
  zv_put_le32(header + kExtentAt, extent);
  put_text(header, kMagicAt, 32, kMagic);
  put_text(header, kTypeAt, 16, kType);
  put_text(header, kSubtypeAt, 16, subtype);
  zv_put_le32(header + kVersionAt, kVersion);
  zv_put_le32(header + kHeaderSizeAt, HEADER_SIZE);
  zv_put_le64(header + kDiskAt, size);
  print_header();
  if (!alloc_tables()) {
    hd_log()->panic("redolog : could not malloc catalog");
    return -1;
  }
  catalog.assign(catalog_entries(), REDOLOG_PAGE_NOT_ALLOCATED);
  next_free_extent = 0;
  compute_sectors();
  return 0;
}

bool redolog_t::alloc_tables() {
  try {
    catalog.assign(catalog_entries(), REDOLOG_PAGE_NOT_ALLOCATED);
  } catch (const std::bad_alloc &) {
    catalog.clear();
    return false;
  }
  return true;
}

void redolog_t::compute_sectors() {
  bitmap_sectors = 1 + (bitmap_size() - 1) / 512;
  extent_sectors = 1 + (extent_size() - 1) / 512;
  hd_log()->ldebug("redolog : each bitmap is %d blocs", bitmap_sectors);
  hd_log()->ldebug("redolog : each extent is %d blocs", extent_sectors);
}

void redolog_t::print_header() {
  char magic[33], type[17], subtype[17];
  memcpy(magic, header + kMagicAt, 32);
  magic[32] = 0;
  memcpy(type, header + kTypeAt, 16);
  type[16] = 0;
  memcpy(subtype, header + kSubtypeAt, 16);
  subtype[16] = 0;
  Bit32u version = zv_get_le32(header + kVersionAt);
  hd_log()->info("redolog : Standard Header : magic='%s', type='%s', subtype='%s', version = %d.%d", magic, type,
              subtype, version >> 16, version & 0xFFFF);
  hd_log()->info("redolog : Specific Header : #entries=%d, bitmap size=%d, exent size = %d disk size = %lld",
              catalog_entries(), bitmap_size(), extent_size(), (long long)disk_size());
}

int redolog_t::create(const char *path, const char *subtype, Bit64u size) {
  hd_log()->info("redolog : creating redolog %s", path);
  // Emptied only once locked, so a log that another process has just made is never cut short.
  int descriptor = zv_open_image_file(path, O_RDWR | O_CREAT, zv_image_lock::exclusive, 0660);
  if (descriptor >= 0 && ftruncate(descriptor, 0) != 0) {
    zv_note_image_open_error(errno);
    ::close(descriptor);
    descriptor = -1;
  }
  return create(descriptor, subtype, size, path);
}

int redolog_t::create(int descriptor, const char *subtype, Bit64u size, const char *path) {
  fd = descriptor;
  if (fd < 0) return -1;
  if (make_header(subtype, size) < 0) return -1;
  std::vector<Bit8u> table(size_t(catalog_entries()) * 4);
  for (size_t i = 0; i < catalog.size(); i++) zv_put_le32(&table[i * 4], catalog[i]);
  if (!zv_pwrite_all(fd, header, HEADER_SIZE, 0) || !zv_pwrite_all(fd, table.data(), table.size(), HEADER_SIZE)) {
    hd_log()->panic("redolog : could not write header or catalog");
    return -1;
  }
  length.start(fd, path);
  return 0;
}

bool redolog_t::sizes_match_disk() const {
  // Only the sizes a log of this disk size is created with are taken: larger ones would make a
  // write grow the file or a read fetch far more than one block needs.
  Bit32u entries, bitmap_bytes, extent;
  return sizes_for(disk_size(), entries, bitmap_bytes, extent) && catalog_entries() == entries &&
         bitmap_size() == bitmap_bytes && extent_size() == extent;
}

bool redolog_t::fail_open() {
  close();
  return false;
}

int redolog_t::open(const char *path, const char *subtype, Bit64u /*size*/) {
  fd = zv_open_image_file(path, O_RDWR, zv_image_lock::exclusive);
  if (fd < 0) {
    hd_log()->info("redolog : could not open image %s", path);
    return -1;
  }
  hd_log()->info("redolog : open image %s", path);
  length.start(fd, path);
  if (!zv_pread_all(fd, header, HEADER_SIZE, 0)) {
    hd_log()->panic("redolog : could not read header");
    return fail_open(), -1;
  }
  print_header();
  const char *bad = nullptr;
  if (!text_is(header, kMagicAt, 32, kMagic))
    bad = "redolog : Bad header magic";
  else if (!text_is(header, kTypeAt, 16, kType))
    bad = "redolog : Bad header type";
  else if (!text_is(header, kSubtypeAt, 16, subtype))
    bad = "redolog : Bad header subtype";
  else if (zv_get_le32(header + kVersionAt) != kVersion)
    bad = "redolog : Bad header version";
  else if (zv_get_le32(header + kHeaderSizeAt) != HEADER_SIZE)
    bad = "redolog : Bad header size";
  else if (!sizes_match_disk())
    bad = "redolog : Bad header extent sizes";
  if (bad) {
    hd_log()->panic("%s", bad);
    return fail_open(), -1;
  }
  // The catalog must be in the file before memory is set aside for it.
  struct stat st;
  Bit64u table_bytes = Bit64u(catalog_entries()) * 4;
  if (fstat(fd, &st) != 0 || Bit64u(st.st_size) < HEADER_SIZE + table_bytes) {
    Bit64u have = (fstat(fd, &st) == 0 && Bit64u(st.st_size) > HEADER_SIZE) ? Bit64u(st.st_size) - HEADER_SIZE : 0;
    hd_log()->panic("redolog : could not read catalog %d=%d", int(have), int(catalog_entries()));
    return fail_open(), -1;
  }
  if (!alloc_tables()) return fail_open(), -1;
  std::vector<Bit8u> table(table_bytes);
  ssize_t got = zv_pread_some(fd, table.data(), table.size(), HEADER_SIZE);
  if (got != ssize_t(table.size())) {
    hd_log()->panic("redolog : could not read catalog %d=%d", int(got), int(catalog_entries()));
    return fail_open(), -1;
  }
  // Each storage number may be used by one extent only, or two extents would share their blocks.
  std::vector<bool> used(catalog_entries(), false);
  next_free_extent = 0;
  for (Bit32u i = 0; i < catalog_entries(); i++) {
    Bit32u entry = zv_get_le32(&table[size_t(i) * 4]);
    catalog[i] = entry;
    if (entry == REDOLOG_PAGE_NOT_ALLOCATED) continue;
    if (entry >= catalog_entries() || used[entry]) {
      hd_log()->panic("redolog : Bad catalog entry %d=%d", int(i), int(entry));
      return fail_open(), -1;
    }
    used[entry] = true;
    if (entry + 1 > next_free_extent) next_free_extent = entry + 1;
  }
  hd_log()->info("redolog : next extent will be at index %d", next_free_extent);
  compute_sectors();
  return 0;
}

void redolog_t::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  catalog.clear();
  catalog.shrink_to_fit();
}

Bit64s redolog_t::lseek(Bit64s offset, int whence) {
  if ((offset % 512) != 0) {
    hd_log()->panic("redolog : lseek HD with offset not multiple of 512");
    return -1;
  }
  if (whence != SEEK_SET) {
    hd_log()->panic("redolog : lseek HD with whence not SEEK_SET");
    return -1;
  }
  if (offset < 0 || Bit64u(offset) > disk_size() || extent_size() == 0 ||
      Bit64u(offset) / extent_size() >= catalog.size()) {
    hd_log()->panic("redolog : lseek to byte %lld failed", (long long)offset);
    return -1;
  }
  current_extent = Bit32u(Bit64u(offset) / extent_size());
  current_block = Bit32u((Bit64u(offset) % extent_size()) / 512);
  hd_log()->ldebug("redolog : lseeking extent index %d, offset %d", current_extent, current_block);
  return offset;
}

Bit64u redolog_t::bitmap_offset(Bit32u storage) const {
  return HEADER_SIZE + Bit64u(catalog.size()) * 4 + Bit64u(storage) * (bitmap_sectors + Bit64u(extent_sectors)) * 512;
}

Bit64u redolog_t::block_offset(Bit32u storage) const {
  return bitmap_offset(storage) + (Bit64u(bitmap_sectors) + current_block) * 512;
}

Bit32s redolog_t::read(void *buf, Bit32u count) {
  if (count != 512) {
    // Anything else would reach past the block into its neighbours.
    hd_log()->panic("redolog : read HD with count not 512");
    return -1;
  }
  if (current_extent >= catalog.size()) return -1;
  Bit32u storage = catalog[current_extent];
  hd_log()->ldebug("redolog : reading index %d, mapping to %d", current_extent, storage);
  if (storage == REDOLOG_PAGE_NOT_ALLOCATED) return 0;
  Bit64u bitmap_at = bitmap_offset(storage), block_at = block_offset(storage);
  hd_log()->ldebug("redolog : bitmap offset is %x", unsigned(bitmap_at));
  hd_log()->ldebug("redolog : bloc offset is %x", unsigned(block_at));
  Bit8u bits;
  if (!zv_pread_all(fd, &bits, 1, off_t(bitmap_at + current_block / 8))) {
    if (length.intact(fd)) hd_log()->panic("redolog : failed to read bitmap for extent %d", current_extent);
    return -1;
  }
  if (!(bits & (1u << (current_block % 8)))) {
    hd_log()->ldebug("read not in redolog");
    return 0;
  }
  if (!zv_pread_all(fd, buf, count, off_t(block_at))) {
    length.intact(fd);
    return -1;
  }
  return Bit32s(count);
}

Bit32s redolog_t::write(const void *buf, Bit32u count) {
  if (count != 512) {
    // A shorter block would leave the rest of its sector reading as zeros, a longer one would spill
    // into the next block without marking it.
    hd_log()->panic("redolog : write HD with count not 512");
    return 0;
  }
  if (current_extent >= catalog.size()) return 0;
  // A log that was cut would take new extents over the lost ones and grow back over holes.
  if (!length.intact(fd)) return 0;
  Bit32u storage = catalog[current_extent];
  hd_log()->ldebug("redolog : writing index %d, mapping to %d", current_extent, storage);
  bool new_extent = false;
  if (storage == REDOLOG_PAGE_NOT_ALLOCATED) {
    if (next_free_extent >= catalog.size()) {
      hd_log()->panic("redolog : can't allocate new extent... catalog is full");
      return 0;
    }
    storage = next_free_extent;
    hd_log()->ldebug("redolog : allocating new extent at %d", storage);
    // Only the new bitmap is cleared: the extent's data blocks take room as they are written (the
    // file has a hole until then), so the log grows by what the write needs.
    std::vector<Bit8u> zeros(bitmap_size(), 0);
    if (!put(zeros.data(), zeros.size(), bitmap_offset(storage))) return 0;
    // Taken only once the storage exists; any later failure gives it back, so an extent is never
    // recorded in memory without its catalog entry in the file.
    catalog[current_extent] = storage;
    next_free_extent++;
    new_extent = true;
  }
  auto give_back = [&]() {
    if (new_extent) {
      catalog[current_extent] = REDOLOG_PAGE_NOT_ALLOCATED;
      next_free_extent--;
    }
    return Bit32s(0);
  };
  Bit64u bitmap_at = bitmap_offset(storage), block_at = block_offset(storage);
  hd_log()->ldebug("redolog : bitmap offset is %x", unsigned(bitmap_at));
  hd_log()->ldebug("redolog : bloc offset is %x", unsigned(block_at));
  if (!put(buf, count, block_at)) return give_back();
  Bit64u bits_at = bitmap_at + current_block / 8;
  Bit8u bits;
  if (!zv_pread_all(fd, &bits, 1, off_t(bits_at))) {
    hd_log()->panic("redolog : failed to read bitmap for extent %d", current_extent);
    return give_back();
  }
  Bit8u bit = Bit8u(1u << (current_block % 8));
  if (!(bits & bit)) {
    bits |= bit;
    if (!put(&bits, 1, bits_at)) return give_back();
  }
  if (new_extent) {
    Bit64u catalog_at = HEADER_SIZE + Bit64u(current_extent) * 4;
    hd_log()->ldebug("redolog : writing catalog at offset %x", unsigned(catalog_at));
    Bit8u entry[4];
    zv_put_le32(entry, storage);
    if (!put(entry, 4, catalog_at)) return give_back();
  }
  return Bit32s(count);
}

bool redolog_t::put(const void *data, size_t count, Bit64u at) {
  if (!zv_pwrite_all(fd, data, count, off_t(at))) return false;
  length.grew_to(at + count);
  return true;
}
