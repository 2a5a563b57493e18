// The redo log: a file that holds written 512-byte blocks of a disk sparsely, in extents allocated
// on first write. Layout: a 512-byte header, a catalog of one u32 per extent (0xFFFFFFFF = no
// storage, otherwise the extent storage's number), then the extent storages in allocation order,
// each a bitmap area (one bit per block written) followed by the extent's data blocks.
#pragma once

#include <vector>

#include "devices/images/device_image.h"
#include "framework/zelva.h"

#define REDOLOG_PAGE_NOT_ALLOCATED 0xFFFFFFFFu

class redolog_t {
 public:
  static const int HEADER_SIZE = 512;

  // Fills the header for a new log of `size` bytes and sets up an empty catalog; 0, or negative.
  int make_header(const char *subtype, Bit64u size);
  void print_header();
  // Creates (or truncates) the file; 0 or -1.
  int create(const char *path, const char *subtype, Bit64u size);
  // Creates the log on an open descriptor, which the log then owns; 0 or -1. `path` names the file
  // in messages.
  int create(int descriptor, const char *subtype, Bit64u size, const char *path = "");
  // Opens an existing log and checks it against `subtype`; 0 or -1. The header's disk size rules.
  int open(const char *path, const char *subtype, Bit64u size);
  void close();
  // Selects extent and block; the offset, or -1.
  Bit64s lseek(Bit64s offset, int whence);
  // 512 for a block the log holds, 0 for one it does not hold, -1 when the file cannot be read.
  Bit32s read(void *buf, Bit32u count);
  // 512 when the block is in the log, 0 on any failure (the log is then as it was).
  Bit32s write(const void *buf, Bit32u count);

  int fd = -1;
  Bit8u header[HEADER_SIZE] = {};
  std::vector<Bit32u> catalog;
  Bit32u current_extent = 0;
  Bit32u current_block = 0;
  Bit32u next_free_extent = 0;
  Bit32u bitmap_sectors = 0;
  Bit32u extent_sectors = 0;
  file_length_watch_t length;

  Bit32u catalog_entries() const;
  Bit32u bitmap_size() const;
  Bit32u extent_size() const;
  Bit64u disk_size() const;
  // The catalog, bitmap and extent sizes of a log for a disk of `size` bytes; false when the header's
  // 32-bit fields cannot hold them.
  static bool sizes_for(Bit64u size, Bit32u &entries, Bit32u &bitmap_bytes, Bit32u &extent);

 private:
  bool alloc_tables();
  void compute_sectors();
  Bit64u bitmap_offset(Bit32u storage) const;
  Bit64u block_offset(Bit32u storage) const;
  bool sizes_match_disk() const;
  bool fail_open();
  // Writes at a file offset and notes the length the file then has; false when not all arrived.
  bool put(const void *data, size_t count, Bit64u at);
};
