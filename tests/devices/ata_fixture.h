// Shared pieces of the ATA controller tests: a fresh option tree, a recording interrupt controller,
// an in-memory CMOS, generated disk and CD images, and port helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devices/harddrv.h"
#include "framework/options.h"
#include "framework/siminterface.h"
#include "tests/devices/chipset_fixtures.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"
#include "tests/support/option_tree.h"

namespace ata_test {

// Stands in for the CMOS: 128 plain registers.
class MemoryCmos : public zv_cmos_stub_c {
 public:
  MemoryCmos() : previous_(zv_devices.cmos) { zv_devices.cmos = this; }
  ~MemoryCmos() override { zv_devices.cmos = previous_; }
  Bit32u get_reg(unsigned reg) override { return reg < 128 ? regs[reg] : 0; }
  void set_reg(unsigned reg, Bit32u value) override {
    if (reg < 128) regs[reg] = Bit8u(value);
  }
  Bit8u regs[128] = {};

 private:
  zv_cmos_stub_c *previous_;
};

// Byte of the generated disk image at `offset`: every sector holds its number and a counter, so a
// sector read from the wrong place shows.
inline Bit8u disk_byte(Bit64u offset) {
  Bit64u sector = offset / 512, i = offset % 512;
  if (i < 4) return Bit8u(sector >> (8 * i));
  return Bit8u(i * 7 + sector);
}

inline void write_file(const std::string &path, const std::vector<Bit8u> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline std::vector<Bit8u> read_file(const std::string &path) {
  std::vector<Bit8u> bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back(Bit8u(c));
  fclose(f);
  return bytes;
}

class AtaTest : public testing::Test {
 protected:
  void SetUp() override {
    options_ = std::make_unique<ScopedOptionTree>();
    zv_devices_test_access::clear_tables(zv_devices);
    stem_ = testing::TempDir() + "ata_test_" + std::to_string(getpid()) + "_";
  }
  void TearDown() override {
    hd.reset();
    zv_devices.hard_drive = &zv_devices.fallback_hard_drive;
    for (const std::string &f : files_) unlink(f.c_str());
    options_.reset();
  }

  std::string temp_file(const std::string &name) {
    files_.push_back(stem_ + name);
    return files_.back();
  }

  // A flat disk image of c x h x s sectors filled with disk_byte, as channel/device.
  std::string add_disk(int channel, int device, unsigned c, unsigned h, unsigned s, Bit64u file_sectors = ~0ull) {
    std::string path = temp_file("disk" + std::to_string(channel) + std::to_string(device) + ".img");
    Bit64u n = Bit64u(c) * h * s;
    if (file_sectors < n) n = file_sectors;
    std::vector<Bit8u> bytes(n * 512);
    for (Bit64u i = 0; i < bytes.size(); i++) bytes[i] = disk_byte(i);
    write_file(path, bytes);
    zv_options.ata[channel].Opresent->set(1);
    zv_atadevice_options &dev = zv_options.atadevice[channel][device];
    dev.Opresent->set(1);
    dev.Otype->set(ZV_ATA_DEVICE_DISK);
    dev.Opath->set(path.c_str());
    dev.Ocylinders->set(c);
    dev.Oheads->set(h);
    dev.Ospt->set(s);
    return path;
  }

  // A CD image of `blocks` 2048-byte blocks; block n is filled with n + 1.
  std::string make_cd_image(unsigned blocks, const std::string &name = "cd.iso") {
    std::string path = temp_file(name);
    std::vector<Bit8u> bytes(Bit64u(blocks) * 2048);
    for (Bit64u i = 0; i < bytes.size(); i++) bytes[i] = Bit8u(i / 2048 + 1);
    write_file(path, bytes);
    return path;
  }

  std::string add_cdrom(int channel, int device, unsigned blocks, bool inserted = true) {
    std::string path = make_cd_image(blocks);
    zv_options.ata[channel].Opresent->set(1);
    zv_atadevice_options &dev = zv_options.atadevice[channel][device];
    dev.Opresent->set(1);
    dev.Otype->set(ZV_ATA_DEVICE_CDROM);
    dev.Opath->set(path.c_str());
    dev.Ostatus->set(inserted ? ZV_MEDIA_INSERTED : ZV_MEDIA_EJECTED);
    return path;
  }

  void start() {
    hd = std::make_unique<zv_hard_drive_c>();
    zv_devices.hard_drive = hd.get();
    hd->init();
    capture.clear();
  }

  static void outb(Bit16u port, Bit8u value) { zv_devices.outp(port, value, 1); }
  static Bit8u inb(Bit16u port) { return Bit8u(zv_devices.inp(port, 1)); }
  static Bit16u inw(Bit16u port) { return Bit16u(zv_devices.inp(port, 2)); }
  static void outw(Bit16u port, Bit16u value) { zv_devices.outp(port, value, 2); }

  // One access of a data port as REP INS makes it, offering room for `units` reads at dst: returns how
  // many reads it served, the device's bulk or the one read whose value it puts at dst.
  static Bit32u bulk_in(Bit16u port, unsigned length, Bit8u *dst, Bit32u units) {
    zv_devices.bulk_host_address = dst;
    zv_devices.bulk_units_requested = units;
    zv_devices.bulk_units_done = 0;
    const Bit32u value = zv_devices.inp(port, length);
    const Bit32u done = zv_devices.bulk_units_done;
    zv_devices.bulk_units_requested = 0;
    if (done) return done;
    for (unsigned k = 0; k < length; k++) dst[k] = Bit8u(value >> (8 * k));
    return 1;
  }

  // Task file of channel 0 in LBA mode, then a command.
  static void lba_command(Bit8u command, Bit32u lba, Bit8u count, bool slave = false) {
    outb(0x1F6, Bit8u(0xE0 | (slave ? 0x10 : 0) | ((lba >> 24) & 0x0F)));
    outb(0x1F2, count);
    outb(0x1F3, Bit8u(lba));
    outb(0x1F4, Bit8u(lba >> 8));
    outb(0x1F5, Bit8u(lba >> 16));
    outb(0x1F7, command);
  }

  // Reads one 512-byte sector from the data port of channel 0 in words.
  static std::vector<Bit8u> read_sector_words() {
    std::vector<Bit8u> bytes;
    for (int i = 0; i < 256; i++) {
      Bit16u w = inw(0x1F0);
      bytes.push_back(Bit8u(w));
      bytes.push_back(Bit8u(w >> 8));
    }
    return bytes;
  }

  static std::vector<Bit8u> expected_sector(Bit64u sector) {
    std::vector<Bit8u> bytes(512);
    for (int i = 0; i < 512; i++) bytes[i] = disk_byte(sector * 512 + i);
    return bytes;
  }

  chipset_test::RecordingPic pic;
  MemoryCmos cmos;
  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  ScopedLogAction quiet_errors{ZV_LOG_ERROR, ZV_ACT_REPORT};
  LogCapture capture;
  std::unique_ptr<zv_hard_drive_c> hd;

 private:
  std::unique_ptr<ScopedOptionTree> options_;
  std::string stem_;
  std::vector<std::string> files_;
};

}  // namespace ata_test
