// The option tree after building, its menus and reset, and the change and enable handlers before the
// simulation starts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/framework/options_fixture.h"

namespace {

using OptionTreeTest = OptionsTest;

// The id must name an existing parameter, since the result of the lookup is dereferenced at once.
bool enabled(zv_id id) { return SIM->get_param(id)->get_enabled() != 0; }

TEST_F(OptionTreeTest, AtaChannelsStartWithOnlyChannelZero) {
  zv_param_c *type = SIM->get_param(373);
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->get_name(), "ata-device:type");
  EXPECT_FALSE(type->get_enabled());
  EXPECT_EQ(SIM->get_param_bool(341)->get(), 1);
  EXPECT_TRUE(enabled(341));
  EXPECT_TRUE(enabled(345));
  EXPECT_TRUE(enabled(365));
  EXPECT_TRUE(enabled(366));
  EXPECT_EQ(SIM->get_param_bool(342)->get(), 0);
  for (zv_id id : {346, 350, 354, 367, 368, 375, 391, 359}) EXPECT_FALSE(enabled(id)) << id;

  // Switching channel 1 on is enough for the first five ids, but 375, 383, 391 and 399 stay
  // disabled, as they do not follow from the channel alone.
  zv_options.ata[1].Opresent->set(1);
  for (zv_id id : {346, 350, 354, 367, 368}) EXPECT_TRUE(enabled(id)) << id;
  for (zv_id id : {375, 383, 391, 399}) EXPECT_FALSE(enabled(id)) << id;
}

TEST_F(OptionTreeTest, DiskMenuHoldsItsSeventeenEntriesInOrder) {
  zv_list_c *menu = static_cast<zv_list_c *>(SIM->get_param(495));
  const zv_id want[] = {327, 332, 337, 357, 358, 338, 359, 360, 339, 361, 362, 340, 363, 364, 476, 490, 491};
  // The size is checked with ASSERT because the loop reads a fixed 17 entries and would run past
  // the end of a shorter menu.
  ASSERT_EQ(menu->get_size(), 17);
  for (int i = 0; i < 17; i++) EXPECT_EQ(menu->get(i)->get_id(), want[i]) << i;
}

TEST_F(OptionTreeTest, DefaultsAndEnabledStatesOfTheRemainingOptions) {
  zv_options_t &o = zv_options;
  EXPECT_EQ(o.Omegs->get(), 4);
  EXPECT_TRUE(o.parport[0].Ooutfile->get_enabled());
  EXPECT_TRUE(o.com[0].Odev->get_enabled());
  EXPECT_TRUE(o.usb[0].Oioaddr->get_enabled());
  EXPECT_FALSE(o.ne2k.Oioaddr->get_enabled());
  EXPECT_FALSE(o.sb16.Odmatimer->get_enabled());
  EXPECT_FALSE(o.load32bitOSImage.Opath->get_enabled());
  EXPECT_FALSE(o.cmos.Opath->get_enabled());
  EXPECT_FALSE(o.keyboard.Okeymap->get_enabled());
  EXPECT_STREQ(o.floppya.Opath->get_value_ptr(), "none");
  EXPECT_STREQ(o.log.Oprefix->get_value_ptr(), "%t%e%d");
  EXPECT_EQ(o.gdbstub_port, 1234);
  zv_param_enum_c *start = SIM->get_param_enum(529);
  EXPECT_EQ(start->get_min(), 200);
  EXPECT_EQ(start->get_max(), 203);
  EXPECT_EQ(start->get(), ZV_START_RUN);

  // The ids the device hub and the front end read through the simulator interface.
  struct {
    zv_id id;
    const char *name;
    int value;
  } flags[] = {{461, "Enable serial port #1 (COM1)", 1}, {469, "usb1:enabled", 1},
               {475, "PCI i440FX Support", 0},          {503, "Enable NE2K NIC emulation", 0},
               {511, "Enable SB16 emulation", 0},       {520, "Enable parallel port #1", 1}};
  for (const auto &f : flags) {
    zv_param_bool_c *p = SIM->get_param_bool(f.id);
    ASSERT_NE(p, nullptr) << f.id;
    EXPECT_STREQ(p->get_name(), f.name);
    EXPECT_EQ(p->get(), f.value) << f.id;
  }
  // The fixture clears the log after building the tree, so this covers the lookups made by the
  // test itself.
  EXPECT_FALSE(logged("could not find"));
}

TEST_F(OptionTreeTest, RawMacDefaultPrintsAsHexPairs) {
  zv_param_string_c *mac = zv_options.ne2k.Omacaddr;
  // The value is six raw bytes and not text, so it is compared with memcmp; the colons and hex
  // digits appear only when it is printed.
  EXPECT_EQ(memcmp(mac->get_value_ptr(), "\xfe\xfd\xde\xad\xbe\xef", 6), 0);
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  mac->text_print(out);
  // open_memstream sets text and size when the stream is flushed or closed, so the buffer is read
  // only after fclose; it is then the caller's to free.
  fclose(out);
  EXPECT_STREQ(text, "MAC Address: fe:fd:de:ad:be:ef");
  free(text);
}

TEST_F(OptionTreeTest, ResetKeepsJournalsAndEmptiesFloppyPaths) {
  zv_options.atadevice[0][0].Ojournal->set("j.log");
  zv_options.Omegs->set(64);
  zv_options.keyboard.Ouse_mapping->set(1);
  EXPECT_TRUE(zv_options.keyboard.Okeymap->get_enabled());
  SIM->reset_all_param();
  EXPECT_STREQ(zv_options.atadevice[0][0].Ojournal->get_value_ptr(), "j.log");
  // Reset gives the empty string and not the "none" that a newly built tree holds.
  EXPECT_STREQ(zv_options.floppya.Opath->get_value_ptr(), "");
  EXPECT_EQ(zv_options.Omegs->get(), 4);
  EXPECT_EQ(zv_options.keyboard.Ouse_mapping->get(), 0);
  // Reset puts the value of Ouse_mapping back to 0 but leaves the enabled state that the earlier
  // set(1) gave to Okeymap.
  EXPECT_TRUE(zv_options.keyboard.Okeymap->get_enabled());
}

TEST_F(OptionTreeTest, FloppyPathAndTypeKeepTheDriveConsistent) {
  zv_floppy_options &a = zv_options.floppya;
  a.Opath->set("a.img");
  EXPECT_TRUE(a.Odevtype->get_enabled() && a.Otype->get_enabled() && a.Ostatus->get_enabled());
  for (const char *empty : {"", "none"}) {
    // Starts each pass with an image again, since the pass before has left the three options
    // disabled and a value that did nothing would go unnoticed.
    a.Opath->set("a.img");
    a.Opath->set(empty);
    EXPECT_FALSE(a.Odevtype->get_enabled() || a.Otype->get_enabled() || a.Ostatus->get_enabled()) << empty;
  }
  a.Otype->set(ZV_FLOPPY_1_44);
  EXPECT_EQ(a.Odevtype->get(), ZV_FLOPPY_1_44);
}

TEST_F(OptionTreeTest, DeviceTypeModeAndJournalEnables) {
  zv_atadevice_options &dev = zv_options.atadevice[0][0];
  // Setting the type alone marks the device present and picks the options that fit: a CD-ROM gets
  // a path and status that can change at run time, but no cylinders, translation, mode or journal.
  dev.Otype->set(ZV_ATA_DEVICE_CDROM);
  EXPECT_EQ(dev.Opresent->get(), 1);
  EXPECT_TRUE(dev.Opath->get_enabled() && dev.Ostatus->get_enabled() && dev.Omodel->get_enabled() &&
              dev.Obiosdetect->get_enabled());
  EXPECT_FALSE(dev.Omode->get_enabled() || dev.Ojournal->get_enabled() || dev.Ocylinders->get_enabled() ||
               dev.Otranslation->get_enabled());
  EXPECT_TRUE(dev.Opath->get_runtime_changeable() && dev.Ostatus->get_runtime_changeable());
  dev.Omode->set(ZV_ATA_MODE_UNDOABLE);  // a CD-ROM never gets a journal
  EXPECT_FALSE(dev.Ojournal->get_enabled());

  dev.Otype->set(ZV_ATA_DEVICE_DISK);
  EXPECT_TRUE(dev.Omode->get_enabled() && dev.Ocylinders->get_enabled() && dev.Otranslation->get_enabled());
  EXPECT_FALSE(dev.Ostatus->get_enabled() || dev.Opath->get_runtime_changeable());
  // On a disk the mode decides on the journal. Flat switches it off, whatever mode was left from
  // the CD-ROM step, and volatile switches it on again.
  dev.Omode->set(ZV_ATA_MODE_FLAT);
  EXPECT_FALSE(dev.Ojournal->get_enabled());
  dev.Omode->set(ZV_ATA_MODE_VOLATILE);
  EXPECT_TRUE(dev.Ojournal->get_enabled());
}

TEST_F(OptionTreeTest, NetworkCardAndLoaderEnableTheirOptions) {
  zv_options.ne2k.Opresent->set(1);
  for (zv_id id = 504; id <= 509; id++) EXPECT_TRUE(enabled(id)) << id;
  zv_options.ne2k.Opresent->set(0);
  for (zv_id id = 504; id <= 509; id++) EXPECT_FALSE(enabled(id)) << id;
  zv_options.load32bitOSImage.OwhichOS->set(Load32bitOSLinux);
  for (zv_id id = 486; id <= 488; id++) EXPECT_TRUE(enabled(id)) << id;
}

TEST_F(OptionTreeTest, PasteDelayBelowItsMinimumIsARangePanic) {
  // 999 is one below the minimum. The range error is a panic, which the fixture has set to report,
  // so the call returns and the message can be checked.
  zv_options.Okeyboard_paste_delay->set(999);
  EXPECT_TRUE(logged("numerical parameter Keyboard paste delay was set to 999, which is out of range 1000 to"));
}

}  // namespace
