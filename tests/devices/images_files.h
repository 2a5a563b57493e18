// Image files of the formats that the system opens but never creates, built in memory for the tests.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "devices/images/vmware3_image.h"

namespace images_test {

// A sparse file with no page allocated (or the given pages, each filled with its tag).
inline std::vector<Bit8u> sparse_file(Bit32u pagesize, Bit32u pages, const std::vector<std::pair<Bit32u, Bit8u>> &held = {}) {
  Bit64u table_end = 256 + Bit64u(pages) * 4;
  Bit64u data_offset = (table_end + pagesize - 1) / pagesize * pagesize;
  std::vector<Bit8u> f(data_offset + held.size() * pagesize, 0);
  zv_put_le32(&f[0], 0x02468ACE);
  zv_put_le32(&f[4], 1);
  zv_put_le32(&f[8], pagesize);
  zv_put_le32(&f[12], pages);
  for (Bit32u i = 0; i < pages; i++) zv_put_le32(&f[256 + i * 4], 0xFFFFFFFF);
  for (size_t p = 0; p < held.size(); p++) {
    zv_put_le32(&f[256 + held[p].first * 4], Bit32u(p));
    memset(&f[data_offset + p * pagesize], held[p].second, pagesize);
  }
  return f;
}

using H = vmware3_image_t::_COW_Header;

const Bit32u kBlockSectors = 8;                   // 4 KiB blocks
const Bit32u kSlbEntries = (1u << 25) / 4096;     // 8192 entries per second-level table
const Bit32u kSlbSectors = kSlbEntries * 4 / 512;  // 64 sectors
const Bit32u kFlbAt = 4;

struct CowFile {
  Bit32u total_sectors = 256;
  Bit32u flb_count = 1;
  Bit32u chain_index = 0, chain_count = 0;
  Bit32u disk_total_sectors = 0;
};

// An empty copy-on-write file: header, first-level table of zeros, nothing allocated.
inline std::vector<Bit8u> cow_file(const CowFile &c) {
  Bit32u flb_sectors = (c.flb_count * 4 + 511) / 512;
  std::vector<Bit8u> f(size_t(kFlbAt + flb_sectors) * 512, 0);
  H h;
  h.set(H::MAGIC, 0x44574F43);
  h.set(H::HEADER_VERSION, 3);
  h.set(H::TOTAL_SECTORS, c.total_sectors);
  h.set(H::BLOCK_SECTORS, kBlockSectors);
  h.set(H::FLB_OFFSET_SECTORS, kFlbAt);
  h.set(H::FLB_COUNT, c.flb_count);
  h.set(H::NEXT_FREE_SECTOR, kFlbAt + flb_sectors);
  h.set(H::FILE_CYLINDERS, 20);
  h.set(H::FILE_HEADS, 4);
  h.set(H::FILE_SECTORS, 17);
  h.set(H::CHAIN_INDEX, c.chain_index);
  h.set(H::CHAIN_COUNT, c.chain_count);
  h.set(H::DISK_CYLINDERS, 100);
  h.set(H::DISK_HEADS, 16);
  h.set(H::DISK_SECTORS, 63);
  h.set(H::DISK_TOTAL_SECTORS, c.disk_total_sectors);
  h.set(H::CREATOR_VERSION, 2);
  h.raw[0x700] = 0x5A;  // a byte the image does not use, which must survive every header rewrite
  memcpy(f.data(), h.raw, sizeof h.raw);
  return f;
}

}  // namespace images_test
