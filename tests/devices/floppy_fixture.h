// A floppy controller on empty hub tables with a real DMA controller and guest memory, a recording
// interrupt controller and CMOS, a freshly built option tree, and image files in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "devices/dma.h"
#include "devices/floppy.h"
#include "framework/options.h"
#include "framework/pc_system.h"
#include "framework/siminterface.h"
#include "memory/memory.h"
#include "tests/devices/chipset_fixtures.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"
#include "tests/support/option_tree.h"

namespace floppy_test {

class RecordingCmos : public zv_cmos_stub_c {
 public:
  Bit32u get_reg(unsigned reg) override { return regs[reg]; }
  void set_reg(unsigned reg, Bit32u value) override { regs[reg] = value & 0xFF; }
  std::map<unsigned, Bit32u> regs;
};

// Sector `lba` of a generated image is filled with a pattern derived from its number.
inline Bit8u pattern_byte(unsigned lba, unsigned i) { return Bit8u(lba * 7 + i); }

class FloppyTest : public testing::Test {
 protected:
  static constexpr Bit32u kDelay = 500;  // "Floppy command delay", microseconds (= ticks at 1 MIPS)

  void SetUp() override {
    options = std::make_unique<ScopedOptionTree>();
    zv_options.Ofloppy_command_delay->set(kDelay);

    zv_devices_test_access::clear_tables(zv_devices);
    saved_cmos = zv_devices.cmos;
    saved_dma = zv_devices.dma;
    saved_floppy = zv_devices.floppy;
    saved_timer_count = zv_pc_system.timer_count;
    zv_devices.cmos = &cmos;
    zv_pc_system.init_ips(1000000);
    zv_mem.init_memory(4 << 20);
    dma = std::make_unique<zv_dma_c>();
    theDmaDevice = dma.get();
    zv_devices.dma = dma.get();
    dma->init();
    dma->reset(ZV_RESET_HARD);
    outb(0xD6, 0xC0);  // channel 4: cascade mode
    outb(0xD4, 0x00);  // unmask channel 4, as a BIOS does

    char folder[] = "/tmp/zv_floppy_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
  }

  void TearDown() override {
    fdc.reset();
    theFloppyController = nullptr;
    zv_devices.floppy = saved_floppy;
    zv_devices.dma = saved_dma;
    zv_devices.cmos = saved_cmos;
    theDmaDevice = nullptr;
    zv_pc_system.set_HRQ(0);
    zv_pc_system.timer_count = saved_timer_count;
    options.reset();
    for (const std::string &f : files) unlink(f.c_str());
    rmdir(dir.c_str());
  }

  // Writes an image of `size` bytes whose sectors carry pattern_byte; returns its path.
  std::string make_image(const char *name, size_t size) {
    std::string path = dir + "/" + name;
    std::vector<Bit8u> data(size);
    for (size_t i = 0; i < size; i++) data[i] = pattern_byte(unsigned(i / 512), unsigned(i % 512));
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (size) fwrite(data.data(), 1, size, f);
    fclose(f);
    files.push_back(path);
    return path;
  }
  std::vector<Bit8u> file_bytes(const std::string &path, long offset, size_t count) {
    std::vector<Bit8u> out(count, 0xEE);
    FILE *f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    fseek(f, offset, SEEK_SET);
    size_t got = fread(out.data(), 1, count, f);
    out.resize(got);
    fclose(f);
    return out;
  }

  // Drive A of type `type` with the image at `path` inserted (before the controller's set-up).
  void configure_a(unsigned type, const std::string &path) {
    zv_options.floppya.Odevtype->set(type);
    zv_options.floppya.Otype->set(type);
    zv_options.floppya.Opath->set(path.c_str());
    zv_options.floppya.Ostatus->set(ZV_MEDIA_INSERTED);
  }
  void start_controller() {
    fdc = std::make_unique<zv_floppy_ctrl_c>();
    theFloppyController = fdc.get();
    zv_devices.floppy = fdc.get();
    fdc->init();
    fdc->reset(ZV_RESET_HARD);
  }
  // A 1.44 MB drive A with a patterned full-size image, the controller started.
  std::string start_with_144() {
    std::string path = make_image("a.img", 1474560);
    configure_a(ZV_FLOPPY_1_44, path);
    start_controller();
    return path;
  }

  static void outb(Bit16u port, Bit8u value) { zv_devices.outp(port, value, 1); }
  static Bit8u inb(Bit16u port) { return Bit8u(zv_devices.inp(port, 1)); }
  void command(std::initializer_list<Bit8u> bytes) {
    for (Bit8u b : bytes) outb(0x3F5, b);
  }
  std::vector<Bit8u> results(unsigned n) {
    std::vector<Bit8u> out;
    for (unsigned i = 0; i < n; i++) out.push_back(inb(0x3F5));
    return out;
  }
  // Leaves reset and answers the four SENSE INTERRUPT STATUS of the reset, motor 0 on.
  void leave_reset() {
    outb(0x3F2, 0x08);
    outb(0x3F2, 0x1C);
    chipset_test::run_ticks(kDelay + 1);
    for (int i = 0; i < 4; i++) {
      command({0x08});
      results(2);
    }
  }

  // Programs DMA channel 2 for `count` bytes at `address`: mode 0x46 device to memory, 0x4A memory
  // to device.
  void program_dma(Bit8u mode, Bit32u address, Bit16u count) {
    outb(0x0A, 0x06);
    outb(0x0B, Bit8u(mode | 2));
    outb(0x0C, 0);
    outb(0x04, Bit8u(address));
    outb(0x04, Bit8u(address >> 8));
    outb(0x05, Bit8u(count - 1));
    outb(0x05, Bit8u((count - 1) >> 8));
    outb(0x81, Bit8u(address >> 16));
    outb(0x0A, 0x02);
  }
  unsigned grant_while_requested(unsigned limit = 200000) {
    unsigned grants = 0;
    while (zv_pc_system.HRQ && grants < limit) {
      dma->raise_HLDA();
      grants++;
    }
    return grants;
  }
  Bit8u mem(Bit32u address) {
    Bit8u b = 0;
    zv_mem.readPhysicalPage(&zv_cpu, address, 1, &b);
    return b;
  }
  void poke(Bit32u address, Bit8u value) { zv_mem.writePhysicalPage(&zv_cpu, address, 1, &value); }

  chipset_test::RecordingPic pic;
  RecordingCmos cmos;
  std::unique_ptr<zv_dma_c> dma;
  std::unique_ptr<zv_floppy_ctrl_c> fdc;
  std::string dir;
  std::vector<std::string> files;
  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;

 private:
  std::unique_ptr<ScopedOptionTree> options;
  zv_cmos_stub_c *saved_cmos = nullptr;
  zv_dma_stub_c *saved_dma = nullptr;
  zv_floppy_stub_c *saved_floppy = nullptr;
  Bit32u saved_timer_count = 0;
};

}  // namespace floppy_test
