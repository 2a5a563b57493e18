// Writes a small seed corpus for images_fuzz into the folder given: one valid, written-to file of each
// format with a header, each behind the format and geometry bytes the target expects.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "devices/images/redolog.h"
#include "devices/images/vmware3_image.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<Bit8u> read_all(const std::string &path) {
  std::vector<Bit8u> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(Bit8u(c));
  std::fclose(f);
  return bytes;
}

// Behind the format byte, the geometry of a 4 MB disk: 8 cylinders, 16 heads, 63 sectors per track.
void seed(const std::string &dir, const char *name, Bit8u format, std::vector<Bit8u> body) {
  const Bit8u head[] = {format, 8, 0, 16, 63};
  body.insert(body.begin(), std::begin(head), std::end(head));
  zv_fuzz::write_file(dir + "/" + name, body.data(), body.size());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  zv_fuzz::quiet_logging();
  std::string dir = argv[1];

  // Sparse: 16 pages of 4 KiB, page 1 held.
  std::vector<Bit8u> sparse(4096 * 2, 0);
  zv_put_le32(&sparse[0], 0x02468ACE);
  zv_put_le32(&sparse[4], 1);
  zv_put_le32(&sparse[8], 4096);
  zv_put_le32(&sparse[12], 16);
  for (Bit32u i = 0; i < 16; i++) zv_put_le32(&sparse[256 + i * 4], i == 1 ? 0 : 0xFFFFFFFF);
  std::memset(&sparse[4096], 0x11, 4096);
  seed(dir, "sparse", 2, sparse);

  // Journals of the growing and undoable formats, with one sector written.
  for (const char *subtype : {"Growing", "Undoable"}) {
    std::string path = zv_fuzz::scratch_path("seed.log");
    unlink(path.c_str());
    redolog_t log;
    if (log.create(path.c_str(), subtype, 4 * 1024 * 1024) < 0) return 1;
    Bit8u sector[512];
    std::memset(sector, 0x22, sizeof sector);
    log.lseek(512 * 40, SEEK_SET);
    log.write(sector, sizeof sector);
    log.close();
    seed(dir, subtype, subtype[0] == 'G' ? 3 : 4, read_all(path));
  }

  // Copy-on-write: a header and an empty first-level table of one entry.
  using H = vmware3_image_t::_COW_Header;
  std::vector<Bit8u> cow(5 * 512, 0);
  H h;
  h.set(H::MAGIC, 0x44574F43);
  h.set(H::HEADER_VERSION, 3);
  h.set(H::TOTAL_SECTORS, 8192);
  h.set(H::BLOCK_SECTORS, 8);
  h.set(H::FLB_OFFSET_SECTORS, 4);
  h.set(H::FLB_COUNT, 1);
  h.set(H::NEXT_FREE_SECTOR, 5);
  h.set(H::FILE_CYLINDERS, 8);
  h.set(H::FILE_HEADS, 16);
  h.set(H::FILE_SECTORS, 63);
  h.set(H::DISK_CYLINDERS, 8);
  h.set(H::DISK_HEADS, 16);
  h.set(H::DISK_SECTORS, 63);
  h.set(H::CREATOR_VERSION, 2);
  std::memcpy(cow.data(), h.raw, sizeof h.raw);
  seed(dir, "vmware3", 6, cow);
  return 0;
}
