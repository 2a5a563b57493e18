// The copy-on-write disk of mode "vmware3": a chain of one or more files, each with a 2,048-byte
// header, a two-level table (a first-level entry per 32 MiB, a second-level entry per block) and
// blocks allocated on first write. One block is kept in memory and served to reads and writes; every
// write reaches the file before it returns (the new block whole, or the bytes changed in a block the
// file already holds), so a completed guest write survives any end of the process. A new block is in
// the file before the header and the table entry that claim it, so a write the file cannot take
// fails and leaves the disk as it was. The disk geometry comes from the header.
#pragma once

#include <string>
#include <vector>

#include "devices/images/device_image.h"

class vmware3_image_t : public device_image_t {
 public:
  static const Bit64u INVALID_OFFSET = ~Bit64u(0);
  static const int HEADER_SIZE = 2048;

  // The file header, kept whole: the fields the image uses are read and written in place and every
  // other byte goes back to the file as it was read.
  struct _COW_Header {
    enum : int {
      MAGIC = 0, HEADER_VERSION = 4, TOTAL_SECTORS = 12, BLOCK_SECTORS = 16, FLB_OFFSET_SECTORS = 20,
      FLB_COUNT = 24, NEXT_FREE_SECTOR = 28, FILE_CYLINDERS = 32, FILE_HEADS = 36, FILE_SECTORS = 40,
      CHAIN_INDEX = 0x670, CHAIN_COUNT = 0x674, DISK_CYLINDERS = 0x678, DISK_HEADS = 0x67C,
      DISK_SECTORS = 0x680, DISK_TOTAL_SECTORS = 0x684, CREATOR_VERSION = 0x690
    };
    Bit8u raw[HEADER_SIZE] = {};
    Bit32u get(int field) const { return zv_get_le32(raw + field); }
    void set(int field, Bit32u value) { zv_put_le32(raw + field, value); }
  };

  struct cow_file_t {
    int fd = -1;
    _COW_Header header;
    std::vector<Bit32u> flb;
    std::vector<std::vector<Bit32u>> slb;  // empty for a first-level entry of 0 (reads as zeros)
    std::vector<Bit8u> tlb;                // the cached block; held by the active file only
    Bit64u block_offset = INVALID_OFFSET;
    Bit64s first_byte = 0, end_byte = 0;
    bool synced = true;
    Bit32u dirty_from = 0, dirty_to = 0;  // the bytes of the cached block not yet in the file
    file_length_watch_t length;
  };

  vmware3_image_t() : first_level_shift(25) {}

  // 1, or -1 when the disk cannot be opened.
  int open(const char *path) override;
  void close() override;
  // The new position, or -1.
  Bit64s lseek(Bit64s offset, int whence) override;
  Bit32s read(void *buf, Bit32u count) override;
  Bit32s write(const void *buf, Bit32u count) override;

  static ssize_t read_header(int fd, _COW_Header &header);
  static ssize_t write_header(int fd, const _COW_Header &header);
  static ssize_t read_ints(int fd, Bit32u *words, size_t count);
  static ssize_t write_ints(int fd, const Bit32u *words, size_t count);
  static bool is_valid_header(const _COW_Header &header);
  static std::string generate_cow_name(const char *path, Bit32u k);
  // Caches the block that holds `position`; its offset within that block, or -1.
  Bit32s perform_seek();
  // Writes a modified cached block back; false when the file could not take it.
  bool sync();

  std::vector<cow_file_t> chain_files;
  cow_file_t *active_file = nullptr;
  const Bit32u first_level_shift;
  Bit64s position = 0;
  Bit32u slb_entries = 0;
  Bit32u block_size = 0;

 private:
  bool open_chain_file(cow_file_t &file, const std::string &name, Bit32u k, Bit32u block_sectors,
                       Bit64s &running);
  // The second-level entry of the block at `relative` bytes into `file`, or null when the tables
  // do not reach it.
  Bit32u *slb_entry(cow_file_t &file, Bit64u relative);
  // Stores the cached block of `file` as a new block of the first-level entry `i1` whose
  // second-level entry is `slot`; false, with nothing taken, when the file could not take it.
  bool allocate_block(cow_file_t &file, Bit64u i1, Bit32u *slot);
  size_t active_index() const { return size_t(active_file - chain_files.data()); }
  Bit32u slb_sectors() const { return (slb_entries * 4 + 511) / 512; }
};
