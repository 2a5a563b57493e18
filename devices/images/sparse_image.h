// The sparse image: the disk as fixed-size pages that exist in the file only once written. A page
// table maps each virtual page to a physical page of the file; new pages are appended. A parent
// image, named like this one with its last digit one lower, supplies every page this one lacks.
//
// Layout: a 256-byte header (magic 0x02468ACE, version 1, page size, page count), the page table
// (one u32 per virtual page, 0xFFFFFFFF = not here), padding up to the data offset (the first page
// boundary at or after the table's end), then the physical pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/images/device_image.h"

#define SPARSE_PAGE_NOT_ALLOCATED 0xFFFFFFFFu

class sparse_image_t : public device_image_t {
 public:
  static const int HEADER_SIZE = 256;

  int open(const char *path) override;
  void close() override;
  // 0, or -1 for a position outside the disk.
  Bit64s lseek(Bit64s offset, int whence) override;
  Bit32s read(void *buf, Bit32u count) override;
  Bit32s write(const void *buf, Bit32u count) override;

  int read_header();
  void set_virtual_page(Bit32u page);
  // Moves the position on by `piece` bytes of the current page, onto the next page at its end.
  void advance_position(Bit32u piece);
  // Reads part of one virtual page from the first image of the chain that holds it (zeros when none
  // does); `size` bytes, or -1 when a file cannot be read.
  Bit32s read_page_fragment(Bit32u page, Bit32u offset, Bit32u size, void *buf);
  // The image's own panic, naming the image file.
  void panic(const char *text);

  int fd = -1;
  std::vector<Bit32u> page_table;
  Bit8u header[HEADER_SIZE] = {};
  Bit32u pagesize = 0;
  Bit32u page_shift = 0;
  Bit32u page_mask = 0;
  Bit64u data_offset = 0;
  Bit64u file_size = 0;
  std::string path;
  Bit32u position_page_index = 0;
  Bit32u position_physical_page = SPARSE_PAGE_NOT_ALLOCATED;
  Bit32u position_page_offset = 0;
  Bit64u file_position = 0;
  Bit64u disk_size = 0;
  std::unique_ptr<sparse_image_t> parent;
  file_length_watch_t length;
  // The lock its file is opened with: a parent is only read, so it is shared.
  zv_image_lock file_lock = zv_image_lock::exclusive;

  Bit32u page_count() const { return Bit32u(page_table.size()); }

 private:
  int fail_open();
  bool write_table_entries(Bit32u first, Bit32u last);
  void host_error_panic();
};
