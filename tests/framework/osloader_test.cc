// The 32-bit OS loader's boot parameter page, image loading and I/O log replay.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devices/devices.h"
#include "framework/quit.h"
#include "framework/osloader.h"
#include "memory/memory.h"
#include "tests/framework/options_fixture.h"
#include "tests/support/hub_access.h"

namespace {

struct PortAccess {
  char dir;
  unsigned port, value, len;
  bool operator==(const PortAccess &o) const {
    return dir == o.dir && port == o.port && value == o.value && len == o.len;
  }
};
// A global, since the handlers below are plain functions registered with a null object pointer.
// SetUp empties it so that no test sees the accesses of the one before.
std::vector<PortAccess> accesses;

Bit32u record_read(void *, Bit32u port, unsigned len) {
  accesses.push_back({'r', port, 0, len});
  return 0;
}
void record_write(void *, Bit32u port, Bit32u value, unsigned len) { accesses.push_back({'w', port, value, len}); }

class OsLoaderTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // Guest memory is set up only if there is none yet, so its contents carry over from test to
    // test. 32 << 20 is 0x02000000, the end of RAM quoted in the expected messages.
    if (!zv_mem.vector) zv_mem.init_memory(32 << 20);
    saved_megs_ = zv_mem.megabytes;
    zv_devices_test_access::clear_tables(zv_devices);
    accesses.clear();
  }
  void TearDown() override {
    zv_mem.megabytes = saved_megs_;
    zv_devices_test_access::clear_tables(zv_devices);
    for (auto &f : files_) std::remove(f.c_str());
    OptionsTest::TearDown();
  }
  std::string write_file(const std::string &contents) {
    char name[] = "/tmp/zv_osloader_XXXXXX";
    // mkstemp replaces the X's in name with a unique suffix and opens the file. fdopen takes the
    // descriptor over, so fclose closes both; the name is kept for TearDown to delete.
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
    files_.push_back(name);
    return name;
  }
  static Bit32u get32(Bit32u addr) {
    const Bit8u *p = zv_mem.vector + addr;
    // Builds the little-endian value from single bytes, so the address needs no alignment. The
    // cast before the shift keeps a top byte of 0x80 or more from overflowing a signed int.
    return Bit32u(p[0]) | Bit32u(p[1]) << 8 | Bit32u(p[2]) << 16 | Bit32u(p[3]) << 24;
  }
  static unsigned get16(Bit32u addr) { return zv_mem.vector[addr] | zv_mem.vector[addr + 1] << 8; }
  void register_ports() {
    zv_devices.register_io_write_handler(nullptr, record_write, 0x80, "test port", 7);
    zv_devices.register_io_read_handler(nullptr, record_read, 0x1F0, "test port", 7);
  }

  Bit32u saved_megs_ = 0;
  std::vector<std::string> files_;
};

TEST_F(OsLoaderTest, BootParameterPageHoldsTheTableAndZeroElsewhere) {
  // The 0xEE fill shows up any byte the loader fails to clear; on memory that was zero already,
  // the check at the end would pass without proving anything.
  std::fill(zv_mem.vector + ZV_BOOT_PARAMS_ADDR, zv_mem.vector + ZV_BOOT_PARAMS_ADDR + 4096, 0xEE);
  // The field at 0x1E0 gives the RAM above the first megabyte in KB: 32 * 1024 - 1024 = 31744.
  zv_mem.megabytes = 32;
  zv_load_linux_setup_params(0, 0);
  const Bit32u b = ZV_BOOT_PARAMS_ADDR;
  // (offset, width, value) of every field that is not zero.
  const struct { Bit32u off, width, value; } fields[] = {
      {0x006, 1, 3},      {0x007, 1, 80},         {0x00A, 2, 3},          {0x00E, 1, 25},
      {0x00F, 1, 1},      {0x010, 2, 16},         {0x1E0, 4, 31744},      {0x1FC, 2, 0x0100},
      {0x1FE, 2, 0xAA55}, {0x210, 4, 1},          {0x410, 4, 0x0000FFFF}, {0x414, 4, 0x00CF9A00},
      {0x418, 4, 0x0000FFFF}, {0x41C, 4, 0x00CF9200}};
  std::set<Bit32u> covered;
  for (const auto &f : fields) {
    Bit32u got = f.width == 1 ? zv_mem.vector[b + f.off] : f.width == 2 ? get16(b + f.off) : get32(b + f.off);
    EXPECT_EQ(got, f.value) << "offset " << std::hex << f.off;
    // Marks each byte of the field, so the 4-byte field at 0x1E0 takes 0x1E0 to 0x1E3 out of the
    // zero check that follows.
    for (Bit32u k = 0; k < f.width; k++) covered.insert(f.off + k);
  }
  for (Bit32u off = 0; off < 4096; off++) {
    if (covered.count(off)) continue;
    EXPECT_EQ(zv_mem.vector[b + off], 0) << "offset " << std::hex << off;
  }
}

TEST_F(OsLoaderTest, RamDiskAddressAndRoundedSizeInThePage) {
  zv_load_linux_setup_params(ZV_INITRD_LOAD_ADDR, 1003520);
  EXPECT_EQ(get32(ZV_BOOT_PARAMS_ADDR + 0x218), 0x800000u);
  EXPECT_EQ(get32(ZV_BOOT_PARAMS_ADDR + 0x21C), 1003520u);
}

TEST_F(OsLoaderTest, ImageIsReadWholeAndItsSizeRoundedUpToPages) {
  std::string data(1000000, '\0');
  for (size_t k = 0; k < data.size(); k++) data[k] = char(k * 7 + 1);
  std::string path = write_file(data);
  // 1000000 bytes need 245 pages, as 244 pages hold 999424, and 245 * 4096 is 1003520. Only the
  // returned size is rounded; the log gives the size of the file.
  EXPECT_EQ(zv_load_kernel_image(path.c_str(), ZV_INITRD_LOAD_ADDR), 1003520u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(zv_mem.vector) + ZV_INITRD_LOAD_ADDR, data.size()), data);
  EXPECT_TRUE(logged("load_kernel_image: '" + path + "', size=1000000 read into memory at 00800000"));
  // An image that ends exactly at the end of RAM is accepted.
  std::string page = write_file(std::string(4096, 'x'));
  EXPECT_EQ(zv_load_kernel_image(page.c_str(), zv_mem.len - 4096), 4096u);
  EXPECT_EQ(zv_mem.vector[zv_mem.len - 1], 'x');
}

// Image errors end the run with exit code 1 through the quit path.
TEST_F(OsLoaderTest, ImageErrorsEndTheRunWithExitCode1) {
  // With this context set, a quit comes back as zv_quit_exception, which the loop below expects.
  // It is a local, so it is taken out again at the end.
  zv_quit_context_t context{true};
  sim_->set_quit_context(&context);
  std::string page = write_file(std::string(0x2000, 'x'));
  std::string empty = write_file("");
  const std::string in_page = "'" + page + "': 8192 bytes at ";
  const struct {
    const char *path;
    Bit32u addr, room_end;
    std::string message;
  } cases[] = {
      {"/nonexistent/zv_kernel", ZV_KERNEL_LOAD_ADDR, 0, "load_kernel_image: couldn't open image file '/nonexistent/zv_kernel'."},
      {empty.c_str(), ZV_KERNEL_LOAD_ADDR, 0, "load_kernel_image: '" + empty + "' is empty"},
      {page.c_str(), zv_mem.len - 0x1000, 0,
       "load_kernel_image: address range > physical memsize! (" + in_page + "01fff000, RAM ends at 02000000)"},
      // The end would wrap past 4 GB to a small address in 32 bits.
      {page.c_str(), 0xFFFFF000, 0, "load_kernel_image: address range > physical memsize! (" + in_page + "fffff000"},
      // An image must leave the room of the next one free.
      {page.c_str(), ZV_INITRD_LOAD_ADDR - 0x1000, ZV_INITRD_LOAD_ADDR,
       "load_kernel_image: '" + page + "' (8192 bytes at 007ff000) reaches past 00800000, where the initial RAM disk is loaded"},
      {"/", ZV_KERNEL_LOAD_ADDR, 0, "load_kernel_image: read failed on image"},
  };
  for (const auto &c : cases) {
    // Without this, a message from an earlier case could satisfy the check.
    capture_.clear();
    // At 0x01fff000 the 0x2000 bytes would end at 0x02001000, 4 KB beyond RAM; at 0x007ff000 they
    // would end at 0x00801000, inside the RAM disk's place.
    EXPECT_THROW(zv_load_kernel_image(c.path, c.addr, c.room_end, "initial RAM disk"), zv_quit_exception) << c.path;
    EXPECT_TRUE(logged(c.message)) << log();
    EXPECT_EQ(sim_->get_exit_code(), 1);
  }
  // An image that ends exactly where its room ends is loaded.
  EXPECT_EQ(zv_load_kernel_image(page.c_str(), ZV_INITRD_LOAD_ADDR - 0x2000, ZV_INITRD_LOAD_ADDR, "initial RAM disk"),
            0x2000u);
  sim_->set_quit_context(nullptr);
}

// A Linux load refuses a kernel that runs into the RAM disk's place and a RAM disk beyond RAM, before
// anything runs.
TEST_F(OsLoaderTest, LinuxLoadKeepsKernelAndRamDiskApart) {
  zv_quit_context_t context{true};
  sim_->set_quit_context(&context);
  // Both big files are one byte too long: the kernel has 0x800000 - 0x100000 + 1 = 7340033 bytes,
  // and the RAM disk has 0x2000000 - 0x800000 + 1 = 25165825.
  std::string big_kernel = write_file(std::string(ZV_INITRD_LOAD_ADDR - ZV_KERNEL_LOAD_ADDR + 1, 'k'));
  std::string kernel = write_file(std::string(4096, 'k'));
  std::string big_initrd = write_file(std::string(zv_mem.len - ZV_INITRD_LOAD_ADDR + 1, 'r'));
  std::string iolog = write_file("");
  zv_load32bitOSImage_t &ld = zv_options.load32bitOSImage;
  ld.Oiolog->set(iolog.c_str());
  const struct {
    std::string kernel, initrd, message;
  } cases[] = {
      {big_kernel, kernel, "'" + big_kernel + "' (7340033 bytes at 00100000) reaches past 00800000, where the initial RAM disk is loaded"},
      {kernel, big_initrd, "address range > physical memsize! ('" + big_initrd + "': 25165825 bytes at 00800000, RAM ends at 02000000)"},
  };
  // Each case pairs one oversized file with a small one, so the expected message can be traced to
  // the big one.
  for (const auto &c : cases) {
    capture_.clear();
    ld.Opath->set(c.kernel.c_str());
    ld.Oinitrd->set(c.initrd.c_str());
    EXPECT_THROW(zv_load_linux_hack(), zv_quit_exception);
    EXPECT_TRUE(logged(c.message)) << log();
  }
  sim_->set_quit_context(nullptr);
}

TEST_F(OsLoaderTest, IoLogLinesAreReplayedInOrder) {
  register_ports();
  // The fields are length, direction (1 write, 0 read), port and value, the last two in
  // hexadecimal: "2 0 1f0 0" is a two-byte read of port 0x1F0.
  zv_replay_io_log(write_file("1 1 80 ff\n2 0 1f0 0\n4 1 80 12345678\n").c_str());
  std::vector<PortAccess> want = {{'w', 0x80, 0xFF, 1}, {'r', 0x1F0, 0, 2}, {'w', 0x80, 0x12345678, 4}};
  EXPECT_EQ(accesses, want);
  EXPECT_FALSE(logged("could not open IO init file."));
}

TEST_F(OsLoaderTest, IoLogReplayStopsAtTheFirstLineThatDoesNotParse) {
  register_ports();
  // The first line has been carried out by the time the second fails to parse; it is not undone,
  // and the valid third line is not reached. The message is the same as for a file that cannot be
  // opened.
  zv_replay_io_log(write_file("1 1 80 1\nnot a line\n1 1 80 2\n").c_str());
  std::vector<PortAccess> want = {{'w', 0x80, 1, 1}};
  EXPECT_EQ(accesses, want);
  EXPECT_TRUE(logged("could not open IO init file."));
}

TEST_F(OsLoaderTest, IoLogBadDirectionIsReportedAndSkipped) {
  register_ports();
  // Direction 2 is neither read nor write, so that line is skipped and the replay goes on. The
  // last line has no newline and is still carried out.
  zv_replay_io_log(write_file("1 2 80 5\n1 1 80 6").c_str());
  std::vector<PortAccess> want = {{'w', 0x80, 6, 1}};
  EXPECT_EQ(accesses, want);
  EXPECT_TRUE(logged("bad IO op in init filen"));
}

TEST_F(OsLoaderTest, MissingIoLogIsReportedAndNothingReplayed) {
  register_ports();
  zv_replay_io_log("/nonexistent/zv_iolog");
  EXPECT_TRUE(accesses.empty());
  EXPECT_TRUE(logged("could not open IO init file."));
}

}  // namespace
