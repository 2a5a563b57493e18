// Physical memory: address map, A20 mask, VGA window forwarding, ROM protection, host pointers, ROM
// images and the range tests at the top of the address space.
#include <cstdio>
#include <string>

#include "tests/cpu/cpu_fixture.h"

namespace {

class MemoryTest : public CpuTest {};

Bit32u read_phys(Bit32u addr, unsigned len) {
  Bit8u b[4] = {0, 0, 0, 0};
  zv_mem.readPhysicalPage(&zv_cpu, addr, len, b);
  return Bit32u(b[0]) | (Bit32u(b[1]) << 8) | (Bit32u(b[2]) << 16) | (Bit32u(b[3]) << 24);
}

void write_phys(Bit32u addr, unsigned len, Bit32u v) {
  Bit8u b[4] = {Bit8u(v), Bit8u(v >> 8), Bit8u(v >> 16), Bit8u(v >> 24)};
  zv_mem.writePhysicalPage(&zv_cpu, addr, len, b);
}

TEST_F(MemoryTest, A20ClosedWrapsBit20) {
  zv_pc_system.set_enable_a20(0);
  write_phys(0x100000, 1, 0x5A);
  EXPECT_EQ(zv_mem.vector[0], 0x5A);
  zv_mem.vector[0xFFF0] = 0x77;
  EXPECT_EQ(read_phys(0x10FFF0, 1), 0x77u);
  zv_pc_system.set_enable_a20(1);
  write_phys(0x100000, 1, 0x11);
  EXPECT_EQ(zv_mem.vector[0x100000], 0x11);
  EXPECT_EQ(zv_mem.vector[0], 0x5A);
}

TEST_F(MemoryTest, AccessesReachingPastRamReadFFAndDropWrites) {
  const Bit32u len = zv_mem.len;
  zv_mem.vector[len - 2] = 0x12;
  zv_mem.vector[len - 1] = 0x34;
  EXPECT_EQ(read_phys(len - 2, 4), 0xFFFF3412u);
  write_phys(len - 2, 4, 0xAABBCCDD);
  EXPECT_EQ(zv_mem.vector[len - 2], 0xDD);
  EXPECT_EQ(zv_mem.vector[len - 1], 0xCC);
  // At the very top of the address space the range test must not wrap into host memory.
  EXPECT_EQ(read_phys(0xFFFFFFFC, 4), 0xFFFFFFFFu);
  write_phys(0xFFFFFFFC, 4, 0x01020304);
  EXPECT_EQ(read_phys(0xFFFFFFFE, 2), 0xFFFFu);
  EXPECT_EQ(zv_mem.getHostMemAddr(&zv_cpu, 0xFFFFF000, 0), nullptr);
}

TEST_F(MemoryTest, VgaWindowIsForwardedBytewise) {
  ScopedVga scoped;
  EXPECT_EQ(read_phys(0xB8000, 1), 0x00u);
  EXPECT_EQ(scoped.vga.reads, (std::vector<Bit32u>{0xB8000}));
  write_phys(0xB8000, 2, 0x0741);
  ASSERT_EQ(scoped.vga.writes.size(), 2u);
  EXPECT_EQ(scoped.vga.writes[0], std::make_pair(Bit32u(0xB8000), Bit8u(0x41)));
  EXPECT_EQ(scoped.vga.writes[1], std::make_pair(Bit32u(0xB8001), Bit8u(0x07)));
  EXPECT_EQ(zv_mem.vector[0xB8000], 0);
  EXPECT_EQ(zv_mem.getHostMemAddr(&zv_cpu, 0xA0000, 0), nullptr);
  EXPECT_EQ(zv_mem.getHostMemAddr(&zv_cpu, 0xBF000, 1), nullptr);
}

TEST_F(MemoryTest, RomAreaIgnoresWritesButReadsAndHandsOutReadPointers) {
  zv_mem.vector[0xF0000] = 0xEA;
  write_phys(0xF0000, 1, 0x90);
  EXPECT_EQ(read_phys(0xF0000, 1), 0xEAu);
  write_phys(0xC8000, 4, 0x11223344);
  EXPECT_EQ(read_phys(0xC8000, 4), 0u);
  EXPECT_EQ(zv_mem.getHostMemAddr(&zv_cpu, 0xC8000, 1), nullptr);
  EXPECT_EQ(zv_mem.getHostMemAddr(&zv_cpu, 0xC8000, 0), zv_mem.vector + 0xC8000);
  // Such a write leaves the code decoded in the page valid (its write stamp as it was).
  zv_code_page_t &rom_page = zv_cpu_c::icache.pages[0xF0];
  rom_page = zv_code_page_t{0x20000100, 0, 0, ~Bit64u(0), {}};
  write_phys(0xF0010, 4, 0);
  EXPECT_EQ(rom_page.stamp, 0x20000100u);
  // Plain RAM either side of the legacy area.
  write_phys(0x7FFFE, 4, 0xCAFEBABE);
  EXPECT_EQ(zv_mem.vector[0x7FFFE], 0xBE);
  EXPECT_EQ(zv_mem.vector[0x80001], 0xCA);
}

TEST_F(MemoryTest, MemorySizeInKilobytes) { EXPECT_EQ(zv_mem.get_memory_in_k(), 4096u); }

std::string write_temp_file(size_t size, Bit8u fill) {
  char path[] = "/tmp/zv_rom_XXXXXX";
  int fd = mkstemp(path);
  std::string data(size, char(fill));
  EXPECT_EQ(write(fd, data.data(), size), ssize_t(size));
  close(fd);
  return path;
}

TEST(MemoryRom, LoadsImagesAndRefusesRangesPastRam) {
  ScopedLogAction quiet_panic(ZV_LOG_PANIC, ZV_ACT_REPORT);
  ScopedLogAction quiet_error(ZV_LOG_ERROR, ZV_ACT_REPORT);
  LogCapture log;
  zv_mem_c m;
  m.init_memory(1024 * 1024);
  memset(m.vector, 0, m.len);
  std::string rom = write_temp_file(0x10000, 0xAB);
  m.load_ROM(rom.c_str(), 0xF0000, 0);
  EXPECT_EQ(m.vector[0xF0000], 0xAB);
  EXPECT_EQ(m.vector[0xFFFFF], 0xAB);
  EXPECT_TRUE(log.contains("rom at 0xf0000/65536"));

  memset(m.vector, 0, m.len);
  m.load_ROM(rom.c_str(), 0xF8000, 0);
  EXPECT_TRUE(log.contains("ROM: ROM address range > physical memsize!"));
  EXPECT_EQ(m.vector[0xF8000], 0);
  // An address near the top of the 32-bit space must not wrap past the range test.
  m.load_ROM(rom.c_str(), 0xFFFF0000, 0);
  EXPECT_EQ(m.vector[0], 0);

  log.clear();
  m.load_ROM("/nonexistent/optional.rom", 0xC8000, 2);
  EXPECT_TRUE(log.contains("ROM: couldn't open ROM image file '/nonexistent/optional.rom'."));
  m.load_ROM("", 0xC8000, 1);
  EXPECT_TRUE(log.contains("ROM: VGA BIOS image undefined."));
  unlink(rom.c_str());
}

}  // namespace
