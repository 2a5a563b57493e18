// DMA controller pair: channels programmed through their ports move units to and from a test
// device, with page registers, terminal count, masks, autoinit, the cascade and the 16-bit side.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cpu/cpu.h"
#include "devices/dma.h"
#include "framework/pc_system.h"
#include "memory/memory.h"
#include "tests/devices/chipset_fixtures.h"
#include "tests/support/hub_access.h"
#include "tests/support/log_capture.h"

namespace {

using namespace chipset_test;

// The test device on the channels: what it delivered and received, and get_TC during each call.
struct TestDevice {
  // One entry for each handler call, so its size also counts verify cycles, which leave memory
  // unchanged.
  std::vector<bool> tc_seen;
  std::vector<Bit16u> received;
  // Goes up by one for each unit supplied; the 8-bit handler keeps the low byte, so the values
  // wrap from 0xFF to 0x00.
  Bit16u next = 0x40;
} device;

// Read and write are named from the memory side: the write handlers supply data that goes to
// memory, the read handlers take data that came from it.
void dev_write8(Bit8u *data) {
  // Terminal count has to be sampled inside the handler: it is up during the last unit and down
  // again once the transfer is over.
  device.tc_seen.push_back(theDmaDevice->get_TC());
  *data = Bit8u(device.next++);
}
void dev_read8(Bit8u *data) {
  device.tc_seen.push_back(theDmaDevice->get_TC());
  device.received.push_back(*data);
}
void dev_write16(Bit16u *data) {
  device.tc_seen.push_back(theDmaDevice->get_TC());
  *data = device.next++;
}
void dev_read16(Bit16u *data) {
  device.tc_seen.push_back(theDmaDevice->get_TC());
  device.received.push_back(*data);
}

// Fixture with a fresh controller pair, 4 MB of guest memory and the cascade opened. Tests program
// channels through the ports, raise DRQ, and then play the processor by granting the bus until HRQ
// drops.
class DmaTest : public testing::Test {
 protected:
  void SetUp() override {
    zv_devices_test_access::clear_tables(zv_devices);
    zv_pc_system.init_ips(1000000);
    zv_mem.init_memory(4 << 20);
    dma = std::make_unique<zv_dma_c>();
    // The device handlers ask this global for terminal count, so it must point at the new
    // controller before a transfer runs.
    theDmaDevice = dma.get();
    dma->init();
    dma->reset(0);
    // The test device is a global shared by the tests; a new one empties its records and starts
    // the data at 0x40 again.
    device = TestDevice();
    outb(0xD6, 0xC0);  // channel 4: cascade mode
    outb(0xD4, 0x00);  // unmask channel 4, as a BIOS does
  }
  void TearDown() override {
    // The controller is destroyed with the fixture, so the global must not keep pointing at it.
    // HRQ belongs to zv_pc_system, which outlives the test, and some tests end with it still up.
    theDmaDevice = nullptr;
    zv_pc_system.set_HRQ(0);
  }
  static void outb(Bit16u port, Bit8u value) { zv_devices.outp(port, value, 1); }
  static Bit8u inb(Bit16u port) { return Bit8u(zv_devices.inp(port, 1)); }

  // Programs an 8-bit channel the way a BIOS does: mask, mode, address, count, page, unmask.
  void program8(unsigned ch, Bit8u mode, Bit16u address, Bit16u count, Bit8u page) {
    // Indexed by channel; the ports do not follow channel order.
    static const Bit16u page_port[4] = {0x87, 0x83, 0x81, 0x82};
    // Bit 2 set masks the channel, so a request cannot start it while address and count are half
    // written. The last write, with bit 2 clear, unmasks it.
    outb(0x0A, Bit8u(0x04 | ch));
    outb(0x0B, Bit8u(mode | ch));
    // Clears the flip-flop so that the next byte is taken as a low byte. Each pair of writes below
    // returns it to that state, so the count needs no second clear.
    outb(0x0C, 0);
    outb(Bit16u(ch * 2), Bit8u(address));
    outb(Bit16u(ch * 2), Bit8u(address >> 8));
    // The count is one less than the number of units: 511 moves 512 bytes.
    outb(Bit16u(ch * 2 + 1), Bit8u(count));
    outb(Bit16u(ch * 2 + 1), Bit8u(count >> 8));
    outb(page_port[ch], page);
    outb(0x0A, Bit8u(ch));
  }
  // Grants the bus while HRQ is up (as the processor loop does), at most `limit` times.
  unsigned grant_while_requested(unsigned limit = 100000) {
    unsigned grants = 0;
    // A grant moves at most one unit, so the result can be compared with the transfer length. The
    // limit ends the loop if HRQ never drops.
    while (zv_pc_system.HRQ && grants < limit) {
      dma->raise_HLDA();
      grants++;
    }
    return grants;
  }
  // Reads the low byte, then the high byte. The flip-flop must be clear on entry, and the two
  // reads leave it clear, so address and count can be read one after the other.
  Bit16u read_word(Bit16u port) {
    Bit16u lo = inb(port);
    return Bit16u(lo | (inb(port) << 8));
  }

  std::unique_ptr<zv_dma_c> dma;
  ScopedLogAction quiet_panics{ZV_LOG_PANIC, ZV_ACT_REPORT};
  LogCapture capture;
};

TEST_F(DmaTest, FloppyStyleTransferEndsAtTerminalCountAndMasksTheChannel) {
  ASSERT_EQ(dma->registerDMA8Channel(2, dev_read8, dev_write8, "test device"), 1u);
  EXPECT_TRUE(capture.contains("channel 2 used by test device"));
  // Mode 0x46 is single transfer, address counting up, no autoinit, write to memory, channel 2.
  program8(2, 0x46, 0x1000, 511, 0x00);
  dma->set_DRQ(2, 1);
  EXPECT_EQ(zv_pc_system.HRQ, 1u);
  EXPECT_EQ(grant_while_requested(), 512u);
  ASSERT_EQ(device.tc_seen.size(), 512u);
  for (size_t i = 0; i < 511; i++) ASSERT_FALSE(device.tc_seen[i]) << i;
  EXPECT_TRUE(device.tc_seen[511]);
  EXPECT_FALSE(dma->get_TC());
  EXPECT_EQ(zv_pc_system.HRQ, 0u);
  EXPECT_TRUE(dma->s.controller[0].mask[2]);
  // Bit 2 stands for channel 2. The upper four bits report requests, and DRQ is still up, so they
  // are left out of the comparison.
  EXPECT_EQ(inb(0x08) & 0x0F, 0x04);
  EXPECT_EQ(inb(0x08) & 0x0F, 0x00);  // the terminal-count bits are cleared by the first read
  outb(0x0C, 0);
  // The address ends one past the last byte, 0x1000 + 512 = 0x1200, and the count has gone from 0
  // to 0xFFFF.
  EXPECT_EQ(read_word(0x04), 0x1200);
  EXPECT_EQ(read_word(0x05), 0xFFFF);
  Bit8u first = 0, last = 0;
  zv_mem.readPhysicalPage(&zv_cpu, 0x1000, 1, &first);
  zv_mem.readPhysicalPage(&zv_cpu, 0x11FF, 1, &last);
  EXPECT_EQ(first, 0x40);
  // 0x40 + 511 is 0x23F, so the byte stored is 0x3F.
  EXPECT_EQ(last, Bit8u(0x40 + 511));
}

TEST_F(DmaTest, ReadTransferHandsMemoryToTheDeviceFromThePagedAddress) {
  dma->registerDMA8Channel(2, dev_read8, dev_write8, "test device");
  Bit8u bytes[4] = {0x11, 0x22, 0x33, 0x44};
  // Page 3 supplies the address bits from 16 up: 0x30000 + 0x1FFE = 0x31FFE. The four bytes also
  // straddle the 4 KB boundary at 0x32000.
  zv_mem.writePhysicalPage(&zv_cpu, 0x31FFE, 4, bytes);
  program8(2, 0x4A, 0x1FFE, 3, 0x03);  // single, read (memory to device), page 3
  dma->set_DRQ(2, 1);
  EXPECT_EQ(grant_while_requested(), 4u);
  EXPECT_EQ(device.received, (std::vector<Bit16u>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(DmaTest, VerifyTransferCallsTheDeviceButLeavesMemoryAlone) {
  dma->registerDMA8Channel(0, dev_read8, dev_write8, "test device");
  Bit8u before[2] = {0xAA, 0xBB};
  zv_mem.writePhysicalPage(&zv_cpu, 0x5000, 2, before);
  // Transfer type bits of 00 select verify: the cycles and the handler calls take place, but no
  // data is stored.
  program8(0, 0x42, 0x5000, 1, 0x00);
  dma->set_DRQ(0, 1);
  EXPECT_EQ(grant_while_requested(), 2u);
  EXPECT_EQ(device.tc_seen.size(), 2u);
  Bit8u after[2];
  zv_mem.readPhysicalPage(&zv_cpu, 0x5000, 2, after);
  EXPECT_EQ(after[0], 0xAA);
  EXPECT_EQ(after[1], 0xBB);
}

TEST_F(DmaTest, AutoinitReloadsAddressAndCountAndLeavesTheChannelUnmasked) {
  dma->registerDMA8Channel(2, dev_read8, dev_write8, "test device");
  // 0x56 is 0x46 with the autoinit bit (0x10) added.
  program8(2, 0x56, 0x2000, 15, 0x00);
  dma->set_DRQ(2, 1);
  EXPECT_EQ(grant_while_requested(), 16u);
  EXPECT_TRUE(device.tc_seen[15]);
  EXPECT_FALSE(dma->s.controller[0].mask[2]);
  outb(0x0C, 0);
  // Without the reload these would read 0x2010 and 0xFFFF after 16 bytes.
  EXPECT_EQ(read_word(0x04), 0x2000);
  EXPECT_EQ(read_word(0x05), 15);
  // The request is still up: raising HRQ again starts the next round from the base values.
  dma->set_DRQ(2, 1);
  EXPECT_EQ(zv_pc_system.HRQ, 1u);
}

TEST_F(DmaTest, DecrementingChannelCountsTheAddressDown) {
  dma->registerDMA8Channel(1, dev_read8, dev_write8, "test device");
  // 0x65 has the decrement bit (0x20) set, so four bytes take the address from 0x0100 down to
  // 0x00FC.
  program8(1, 0x65, 0x0100, 3, 0x02);
  dma->set_DRQ(1, 1);
  EXPECT_EQ(grant_while_requested(), 4u);
  outb(0x0C, 0);
  EXPECT_EQ(read_word(0x02), 0x00FC);
}

TEST_F(DmaTest, CascadeChannelFourGatesControllerZero) {
  dma->registerDMA8Channel(3, dev_read8, dev_write8, "test device");
  outb(0xD4, 0x04);  // mask channel 4
  program8(3, 0x46, 0x0000, 1, 0x00);
  // Channel 3 is itself unmasked, but its request has to pass through channel 4. It is held there,
  // not lost, so no second set_DRQ is needed later.
  dma->set_DRQ(3, 1);
  EXPECT_EQ(zv_pc_system.HRQ, 0u);
  outb(0xD4, 0x00);  // unmask channel 4: the pending request reaches HRQ
  EXPECT_EQ(zv_pc_system.HRQ, 1u);
  EXPECT_EQ(grant_while_requested(), 2u);
  dma->set_DRQ(3, 0);
  EXPECT_EQ(zv_pc_system.HRQ, 0u);
}

TEST_F(DmaTest, LowestChannelIsServedFirst) {
  dma->registerDMA8Channel(1, dev_read8, dev_write8, "one");
  dma->registerDMA8Channel(3, dev_read8, dev_write8, "three");
  program8(1, 0x46, 0x0000, 9, 0x00);
  program8(3, 0x46, 0x0000, 9, 0x00);
  // The higher channel asks first, to show that channel number and not order of arrival decides.
  // The single grant takes one unit from channel 1, 9 to 8, and none from channel 3.
  dma->set_DRQ(3, 1);
  dma->set_DRQ(1, 1);
  dma->raise_HLDA();
  EXPECT_EQ(dma->s.controller[0].chan[1].current_count, 8);
  EXPECT_EQ(dma->s.controller[0].chan[3].current_count, 9);
}

TEST_F(DmaTest, MaskingARequestingChannelKeepsHrqButMovesNothing) {
  dma->registerDMA8Channel(2, dev_read8, dev_write8, "test device");
  program8(2, 0x46, 0x1000, 9, 0x00);
  dma->set_DRQ(2, 1);
  // Masking does not lower an HRQ that is already up, so the grant arrives with no channel to
  // serve: no handler runs and the count stays at 9.
  outb(0x0A, 0x06);  // mask channel 2
  EXPECT_EQ(zv_pc_system.HRQ, 1u);
  dma->raise_HLDA();
  EXPECT_TRUE(device.tc_seen.empty());
  EXPECT_EQ(dma->s.controller[0].chan[2].current_count, 9);
}

TEST_F(DmaTest, AllMaskAndClearMaskRegistersSetEveryChannel) {
  // One bit for each channel, all four replaced at once: 0x05 masks channels 0 and 2 and unmasks 1
  // and 3.
  outb(0x0F, 0x05);
  EXPECT_EQ((std::vector<bool>(dma->s.controller[0].mask, dma->s.controller[0].mask + 4)),
            (std::vector<bool>{true, false, true, false}));
  outb(0x0E, 0);
  for (bool m : dma->s.controller[0].mask) EXPECT_FALSE(m);
  outb(0x0D, 0);  // master clear masks everything again
  for (bool m : dma->s.controller[0].mask) EXPECT_TRUE(m);
}

TEST_F(DmaTest, SixteenBitChannelMovesWordsAndCountsInWords) {
  ASSERT_EQ(dma->registerDMA16Channel(5, dev_read16, dev_write16, "wide device"), 1u);
  // The second controller numbers its channels from 0, so channel 5 is 1 here, and 0x05 is that
  // number with the mask bit.
  outb(0xD4, 0x05);
  outb(0xD6, 0x45);  // channel 5: single, write, increment
  outb(0xD8, 0);
  outb(0xC4, 0x00);  // word address 0x0800 = byte address 0x1000
  outb(0xC4, 0x08);
  outb(0xC6, 3);
  outb(0xC6, 0);
  outb(0x8B, 0x02);
  outb(0xD4, 0x01);
  dma->set_DRQ(5, 1);
  EXPECT_EQ(grant_while_requested(), 4u);
  EXPECT_TRUE(device.tc_seen[3]);
  // Channel 5 is the second controller's channel 1, so its terminal count is bit 1.
  EXPECT_EQ(inb(0xD0) & 0x0F, 0x02);
  outb(0xD8, 0);
  // The address counts words too: four words take it from 0x0800 to 0x0804, though eight bytes
  // were stored.
  EXPECT_EQ(read_word(0xC4), 0x0804);
  // Word address 0x0800 on page 2 is byte address 0x21000; words are stored little-endian.
  Bit8u stored[8];
  zv_mem.readPhysicalPage(&zv_cpu, 0x21000, 8, stored);
  EXPECT_EQ(std::vector<Bit8u>(stored, stored + 8),
            (std::vector<Bit8u>{0x40, 0x00, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00}));

  // And back: memory to the device, one word per grant.
  outb(0xD4, 0x05);
  // The page register still holds 2 from the first transfer, so this one starts at 0x21000 and
  // hands back the first two words stored there.
  outb(0xD6, 0x49);  // channel 5: single, read
  outb(0xD8, 0);
  outb(0xC4, 0x00);
  outb(0xC4, 0x08);
  outb(0xC6, 1);
  outb(0xC6, 0);
  outb(0xD4, 0x01);
  dma->set_DRQ(5, 1);
  EXPECT_EQ(grant_while_requested(), 2u);
  EXPECT_EQ(device.received, (std::vector<Bit16u>{0x0040, 0x0041}));
}

TEST_F(DmaTest, PageRegistersReadBackPerChannel) {
  const struct {
    Bit16u port;
    unsigned channel;
  } cases[] = {{0x87, 0}, {0x83, 1}, {0x81, 2}, {0x82, 3}, {0x8F, 4}, {0x8B, 5}, {0x89, 6}, {0x8A, 7}};
  for (const auto &c : cases) {
    // A different value for each channel, so a port wired to the wrong page register would show.
    outb(c.port, Bit8u(0x10 + c.channel));
    EXPECT_EQ(dma->s.controller[c.channel / 4].chan[c.channel % 4].page_reg, 0x10 + c.channel) << c.port;
    EXPECT_EQ(inb(c.port), 0x10 + c.channel) << c.port;
  }
  outb(0x84, 0x55);  // an extra page register: accepted and ignored
  EXPECT_EQ(inb(0x84), 0);
}

TEST_F(DmaTest, WordWriteToTheModePortAlsoClearsTheFlipFlop) {
  outb(0x00, 0x12);  // flip-flop now set
  // The word is split over two ports: 0x34 goes to the mode port 0x0B and 0x12 to 0x0C, where any
  // write clears the flip-flop. 0x34 is 00110100 in binary: mode 0, decrement, autoinit, transfer
  // type 1, channel 0.
  zv_devices.outp(0x0B, 0x1234, 2);
  const zv_dma_c::channel_t &ch0 = dma->s.controller[0].chan[0];
  EXPECT_EQ(ch0.mode_type, 0);
  EXPECT_TRUE(ch0.decrement);
  EXPECT_TRUE(ch0.autoinit);
  EXPECT_EQ(ch0.transfer_type, 1);
  EXPECT_FALSE(dma->s.controller[0].flip_flop);
  zv_devices.outp(0x02, 0x1234, 2);
  EXPECT_TRUE(capture.contains("io write to address 00000002, len=2"));
}

TEST_F(DmaTest, TransferAcrossABlockBoundaryIsRefusedWhenRequested) {
  dma->registerDMA8Channel(2, dev_read8, dev_write8, "test device");
  // The last byte would be 0x1FF00 + 0x1FF = 0x200FF, in the next 64 KB block. Programming this is
  // accepted; the check comes when DRQ is raised.
  program8(2, 0x46, 0xFF00, 0x01FF, 0x01);
  dma->set_DRQ(2, 1);
  EXPECT_TRUE(capture.contains("dma_base = 0001ff00"));
  EXPECT_TRUE(capture.contains("dma_roof = 000200ff"));
  EXPECT_TRUE(capture.contains("request outside 64k boundary"));
  // The first message would otherwise still be in the capture and fail the check below.
  capture.clear();
  program8(2, 0x46, 0x0000, 0xFFFF, 0x01);  // exactly one 64 KB block
  dma->set_DRQ(2, 1);
  EXPECT_FALSE(capture.contains("boundary"));
}

TEST_F(DmaTest, DeviceProgrammingErrorsArePanics) {
  dma->registerDMA8Channel(2, dev_read8, dev_write8, "first");
  const struct {
    unsigned (*call)(zv_dma_c &);
    const char *message;
  } cases[] = {
      {[](zv_dma_c &d) { return d.registerDMA8Channel(4, dev_read8, dev_write8, "x"); },
       "registerDMA8Channel: invalid channel number(4)."},
      {[](zv_dma_c &d) { return d.registerDMA8Channel(2, dev_read8, dev_write8, "x"); },
       "registerDMA8Channel: channel(2) already in use."},
      {[](zv_dma_c &d) { return d.registerDMA16Channel(3, dev_read16, dev_write16, "x"); },
       "registerDMA16Channel: invalid channel number(3)."},
      {[](zv_dma_c &d) { return d.registerDMA16Channel(4, dev_read16, dev_write16, "x"); },
       "registerDMA16Channel: channel(4) already in use."},
  };
  for (const auto &c : cases) {
    capture.clear();
    // Channel 4 fails for two reasons: it is outside the 8-bit range 0 to 3, while on the 16-bit
    // side it is in range but already taken. The panic merely reports here, so the call returns
    // its failure value 0.
    EXPECT_EQ(c.call(*dma), 0u) << c.message;
    EXPECT_TRUE(capture.contains(c.message)) << c.message;
  }
  dma->set_DRQ(1, 1);
  EXPECT_TRUE(capture.contains("set_DRQ(): channel 1 not connected to device"));
  dma->set_DRQ(8, 1);
  EXPECT_TRUE(capture.contains("set_DRQ() channel > 7"));
  // Unregistering frees the channel, so the next registration succeeds where the earlier one was
  // refused.
  EXPECT_EQ(dma->unregisterDMAChannel(2), 1u);
  EXPECT_TRUE(capture.contains("channel 2 no longer used"));
  EXPECT_EQ(dma->registerDMA8Channel(2, dev_read8, dev_write8, "again"), 1u);
}

TEST_F(DmaTest, SoftwareRequestOnAChannelWithoutDeviceMovesNothing) {
  outb(0x0B, 0x46);  // channel 2: write to memory, no device registered
  outb(0x0A, 0x02);
  // In the request register bit 2 sets the request and the low bits name the channel: 0x06
  // requests channel 2, and 0x02 below withdraws it, which lowers HRQ.
  outb(0x09, 0x06);
  EXPECT_TRUE(capture.contains("DMA-1: write to request register (06)"));
  EXPECT_EQ(zv_pc_system.HRQ, 1u);
  dma->raise_HLDA();
  EXPECT_TRUE(capture.contains("no dmaWrite handler for channel 2."));
  outb(0x09, 0x02);
  EXPECT_EQ(zv_pc_system.HRQ, 0u);
}

TEST_F(DmaTest, GuestMisprogrammingIsReportedAsErrors) {
  outb(0x08, 0x10);
  EXPECT_TRUE(capture.contains("write to command register: value(10h) not 0x00"));
  // Port 0x0D is master clear when written but the temporary register when read; 0xDA is its
  // counterpart on the second controller.
  EXPECT_EQ(inb(0x0D), 0);
  EXPECT_TRUE(capture.contains("DMA-1: read of temporary register"));
  EXPECT_EQ(inb(0xDA), 0);
  EXPECT_TRUE(capture.contains("DMA-2: read of temporary register"));
  EXPECT_EQ(inb(0x0A), 0);
  EXPECT_TRUE(capture.contains("read: unsupported address=000a"));
}

}  // namespace
