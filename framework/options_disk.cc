// The option tree, first half: the record, the choice tables, the start mode, the floppy drives, the
// ATA channels and devices and the boot options; zv_reset_options.
#include <cstdio>
#include <cstring>

#include "framework/options.h"
#include "framework/options_build.h"

// Holds null pointers until zv_init_options fills it. The change handlers go through it as well as
// through id lookups, so both must lead to the same objects.
zv_options_t zv_options;

// Position is meaning here: an enum option maps its value to a name by value minus base, and the
// base of the floppy types is 10. The null entry marks the end, as no count is passed along.
const char *floppy_type_names[] = {"none", "1.2M", "1.44M", "2.88M", "720K", "360K", "160K", "180K", "320K", nullptr};
const char *floppy_status_names[] = {"ejected", "inserted", nullptr};
const char *atadevice_status_names[] = {"ejected", "inserted", nullptr};
const char *atadevice_type_names[] = {"disk", "cdrom", nullptr};
const char *atadevice_mode_names[] = {"flat",    "concat",   "external", "dll",      "sparse",
                                      "vmware3", "undoable", "growing",  "volatile", nullptr};
const char *atadevice_biosdetect_names[] = {"none", "auto", "cmos", nullptr};
const char *atadevice_translation_names[] = {"none", "lba", "large", "rechs", "auto", nullptr};
const char *floppy_bootdisk_names[] = {"floppy", "disk", "cdrom", nullptr};
const char *zelva_start_names[] = {"quick", "load", "edit", "run", nullptr};

namespace {

const char *const kChannelNames[ZV_N_ATA_CHANNELS] = {"ATA channel 0", "ATA channel 1", "ATA channel 2",
                                                      "ATA channel 3"};
// Indexed by channel * 2 + slave, the same index that is added to the per-device ids.
const char *const kDeviceNames[ZV_N_ATA_CHANNELS * 2] = {
    "First HD/CD on channel 0",  "Second HD/CD on channel 0", "First HD/CD on channel 1",
    "Second HD/CD on channel 1", "First HD/CD on channel 2",  "Second HD/CD on channel 2",
    "First HD/CD on channel 3",  "Second HD/CD on channel 3"};
// This and the next two tables are read in parallel: channel 1 gets 0x170, 0x370 and IRQ 15. They
// are only the initial values of options that can be changed.
const Bit64s kIoaddr1[ZV_N_ATA_CHANNELS] = {0x1f0, 0x170, 0x1e8, 0x168};
const Bit64s kIoaddr2[ZV_N_ATA_CHANNELS] = {0x3f0, 0x370, 0x3e0, 0x360};
const Bit64s kIrq[ZV_N_ATA_CHANNELS] = {14, 15, 11, 9};

// Builds the options and the menu of one drive, with ids counted from base_id: for drive A, base
// 323 gives the path 324 and the menu 327. drive is the letter used in the option names. The menu
// and description texts are handed on without a copy, so they must outlive the options; the
// callers pass literals.
void build_floppy(zv_floppy_options &fd, int base_id, const char *drive, const char *menu_name,
                  const char *menu_description, const char *path_description, const char *label) {
  char name[32];
  snprintf(name, sizeof name, "floppy%s:path", drive);
  // name is a stack buffer reused for four options, so each option gets its own lasting copy of
  // the text.
  fd.Opath = new zv_param_filename_c(base_id + 1, zv_keep_text(name), path_description, "", 512);
  fd.Opath->set_label(label);
  fd.Opath->set_text_format("%s");
  fd.Opath->set_ask_format("Enter new filename, or 'none' for no disk: [%s] ");
  snprintf(name, sizeof name, "floppy%s:devtype", drive);
  // The last two arguments are the initial value and the value of the first name in the table.
  fd.Odevtype = new zv_param_enum_c(base_id, zv_keep_text(name), "Type of floppy drive", floppy_type_names,
                                    ZV_FLOPPY_NONE, ZV_FLOPPY_NONE);
  snprintf(name, sizeof name, "floppy%s:type", drive);
  fd.Otype = new zv_param_enum_c(base_id + 2, zv_keep_text(name), "Type of floppy disk", floppy_type_names,
                                 ZV_FLOPPY_NONE, ZV_FLOPPY_NONE);
  fd.Otype->set_text_format("size=%s");
  fd.Otype->set_ask_format("What type of floppy disk? [%s] ");
  snprintf(name, sizeof name, "Is floppy%s inserted", drive);
  // Starts as inserted, so giving a drive a path is enough to have its disk in place; the base is
  // the ejected value, 10.
  fd.Ostatus = new zv_param_enum_c(base_id + 3, zv_keep_text(name), "Inserted or ejected", floppy_status_names,
                                   ZV_MEDIA_INSERTED, ZV_MEDIA_EJECTED);
  fd.Ostatus->set_text_format("%s");
  fd.Ostatus->set_ask_format("Is the floppy inserted or ejected? [%s] ");
  // The drive type is left out of the menu, because before start-up it is set from the disk type
  // by zv_param_handler.
  zv_param_c *members[] = {fd.Opath, fd.Otype, fd.Ostatus, nullptr};
  zv_list_c *menu = new zv_list_c(base_id + 4, menu_name, menu_description, members);
  menu->get_options()->set(ZV_LISTOPT_SERIES);
  // The handler is attached only now because setting "none" runs it, and before start-up it
  // disables the drive type, disk type and status options through the record. All three must exist
  // by then.
  fd.Opath->set_handler(zv_param_string_handler);
  fd.Opath->set("none");
  fd.Otype->set_handler(zv_param_handler);
  fd.Ostatus->set_handler(zv_param_handler);
}

// Works in passes over the channels: create the options and link their dependents, apply the
// presence flags, set the texts, and attach the handlers. The order matters, since a presence flag
// can act only on a complete dependent list and the handlers look up other options of the same
// device by id.
void build_ata(void) {
  for (int channel = 0; channel < ZV_N_ATA_CHANNELS; channel++) {
    zv_ata_options &ata = zv_options.ata[channel];
    zv_list_c *channel_list =
        new zv_list_c(ZVP_ATA0 + channel, kChannelNames[channel], kChannelNames[channel], 8);
    channel_list->get_options()->set(ZV_LISTOPT_SERIES);
    ata.Opresent = new zv_param_bool_c(ZVP_ATA0_PRESENT + channel, "ata:present",
                                       "Controls whether ata channel is installed or not", 0);
    ata.Oioaddr1 = new zv_param_num_c(ZVP_ATA0_IOADDR1 + channel, "ata:ioaddr1", "IO adress of ata command block",
                                      0, 0xffff, kIoaddr1[channel]);
    ata.Oioaddr2 = new zv_param_num_c(ZVP_ATA0_IOADDR2 + channel, "ata:ioaddr2", "IO adress of ata control block",
                                      0, 0xffff, kIoaddr2[channel]);
    ata.Oirq = new zv_param_num_c(ZVP_ATA0_IRQ + channel, "ata:irq", "IRQ used by this ata channel", 0, 15,
                                  kIrq[channel]);
    channel_list->add(ata.Opresent);
    channel_list->add(ata.Oioaddr1);
    channel_list->add(ata.Oioaddr2);
    channel_list->add(ata.Oirq);
    // The dependents are a clone so that the present options of the devices can be added to them
    // further down without also showing up in the channel's menu.
    ata.Opresent->set_dependent_list(channel_list->clone());

    for (int slave = 0; slave < 2; slave++) {
      // Runs from 0 to 7 over all channels: channel 3, slave 1 gives 7, the last id of each block
      // of eight.
      int i = channel * 2 + slave;
      zv_atadevice_options &dev = zv_options.atadevice[channel][slave];
      // Room for 13 entries; the loop below adds twelve.
      dev.Omenu = new zv_list_c(ZVP_ATA0_MASTER + i, kDeviceNames[i], kDeviceNames[i], 13);
      dev.Omenu->get_options()->set(ZV_LISTOPT_SERIES);
      dev.Opresent = new zv_param_bool_c(ZVP_ATA0_MASTER_PRESENT + i, "ata-device:present",
                                         "Controls whether ata device is installed or not", 0);
      dev.Otype = new zv_param_enum_c(ZVP_ATA0_MASTER_TYPE + i, "ata-device:type",
                                      "Type of ATA device (disk or cdrom)", atadevice_type_names,
                                      ZV_ATA_DEVICE_DISK, 0);
      dev.Opath = new zv_param_filename_c(ZVP_ATA0_MASTER_PATH + i, "ata-device:path",
                                          "Pathname of the image or physical device (cdrom only)", "", 512);
      dev.Omode = new zv_param_enum_c(ZVP_ATA0_MASTER_MODE + i, "ata-device:mode", "Mode of the ATA harddisk",
                                      atadevice_mode_names, ZV_ATA_MODE_FLAT, 0);
      dev.Ostatus = new zv_param_enum_c(ZVP_ATA0_MASTER_STATUS + i, "ata-device:status",
                                        "CD-ROM media status (inserted / ejected)", atadevice_status_names,
                                        ZV_MEDIA_INSERTED, ZV_MEDIA_EJECTED);
      dev.Ojournal = new zv_param_filename_c(ZVP_ATA0_MASTER_JOURNAL + i, "ata-device:journal",
                                             "Pathname of the journal file", "", 512);
      dev.Ocylinders = new zv_param_num_c(ZVP_ATA0_MASTER_CYLINDERS + i, "ata-device:cylinders",
                                          "Number of cylinders", 0, 65535, 0);
      dev.Oheads = new zv_param_num_c(ZVP_ATA0_MASTER_HEADS + i, "ata-device:heads", "Number of heads", 0, 65535, 0);
      dev.Ospt = new zv_param_num_c(ZVP_ATA0_MASTER_SPT + i, "ata-device:spt", "Number of sectors per track", 0,
                                    65535, 0);
      dev.Omodel = new zv_param_string_c(ZVP_ATA0_MASTER_MODEL + i, "ata-device:model",
                                         "String returned by the 'identify device' command", "Generic 1234", 40);
      // Initial value 1 is "auto", counted from 0.
      dev.Obiosdetect = new zv_param_enum_c(ZVP_ATA0_MASTER_BIOSDETECT + i, "ata-device:biosdetect",
                                            "Type of bios detection", atadevice_biosdetect_names, 1, 0);
      // Initial value 4 is "auto", the last name in the table.
      dev.Otranslation = new zv_param_enum_c(ZVP_ATA0_MASTER_TRANSLATION + i,
                                             "How the ata-disk translation is done by the bios",
                                             "Type of translation", atadevice_translation_names, 4, 0);
      // Fixes the order of the entries in the device menu.
      zv_param_c *order[] = {dev.Opresent, dev.Otype,  dev.Opath,  dev.Omode,  dev.Ostatus,      dev.Ojournal,
                             dev.Ocylinders, dev.Oheads, dev.Ospt, dev.Omodel, dev.Obiosdetect, dev.Otranslation};
      for (zv_param_c *p : order) dev.Omenu->add(p);
      // Cloned after the twelve options are in, so that the dependents include them all. The menu
      // itself is then added to the clone, so that it is enabled and disabled with its contents.
      zv_list_c *deps = dev.Omenu->clone();
      deps->add(dev.Omenu);
      dev.Opresent->set_dependent_list(deps);
      // Makes a chain: the channel's present option governs the device's present option, which
      // governs the settings of the device. It needs the channel's dependent list set before the
      // device loop.
      ata.Opresent->get_dependent_list()->add(dev.Opresent);
    }

    char name[32];
    snprintf(name, sizeof name, "Configure ATA%d", channel);
    zv_list_c *menu = new zv_list_c(ZVP_ATA0_MENU + channel, zv_keep_text(name), "", 4);
    // The channel settings and the two device menus are shared, not copied: the disk menu refers
    // to the same three lists by id.
    menu->add(channel_list);
    menu->add(zv_options.atadevice[channel][0].Omenu);
    menu->add(zv_options.atadevice[channel][1].Omenu);
    menu->get_options()->set(4);
  }

  // The loop above creates all channels as absent; only channel 0 is switched on from the start.
  // Because the initial value itself is changed, zv_reset_options also returns to 1 for this
  // channel.
  zv_options.ata[0].Opresent->set_initial_val(1);
  for (int channel = 0; channel < ZV_N_ATA_CHANNELS; channel++) {
    zv_param_bool_c *p = zv_options.ata[channel].Opresent;
    // Setting an option to its own value is not idle here: it passes the flag on to the
    // dependents, which were not complete when the option was created. Channels 1 to 3 thereby
    // disable their settings and devices.
    p->set(p->get());
  }

  for (int channel = 0; channel < ZV_N_ATA_CHANNELS; channel++) {
    zv_ata_options &ata = zv_options.ata[channel];
    ata.Opresent->set_text_format("enabled: %s");
    ata.Opresent->set_ask_format("Channel is enabled: [%s] ");
    ata.Oioaddr1->set_text_format("ioaddr1: 0x%x");
    ata.Oioaddr1->set_ask_format("Enter new ioaddr1: [0x%x] ");
    ata.Oioaddr2->set_text_format("ioaddr2: 0x%x");
    ata.Oioaddr2->set_ask_format("Enter new ioaddr2: [0x%x] ");
    ata.Oirq->set_text_format("irq: %d");
    ata.Oirq->set_ask_format("Enter new IRQ: [%d] ");
    // The addresses are handled in base 16 to agree with the 0x%x in their texts.
    ata.Oioaddr1->set_base(16);
    ata.Oioaddr2->set_base(16);
    for (int slave = 0; slave < 2; slave++) {
      zv_atadevice_options &dev = zv_options.atadevice[channel][slave];
      dev.Opresent->set_text_format("enabled: %s");
      dev.Opresent->set_ask_format("Device is enabled: [%s] ");
      dev.Otype->set_text_format("type %s");
      dev.Otype->set_ask_format("Enter type of ATA device, disk or cdrom: [%s] ");
      dev.Omode->set_text_format("mode %s");
      dev.Omode->set_ask_format("Enter mode of ATA device, (flat, concat, etc.): [%s] ");
      dev.Opath->set_text_format("path '%s'");
      dev.Opath->set_ask_format("Enter new filename: [%s] ");
      dev.Ocylinders->set_text_format("%d cylinders");
      dev.Ocylinders->set_ask_format("Enter number of cylinders: [%d] ");
      dev.Oheads->set_text_format("%d heads");
      dev.Oheads->set_ask_format("Enter number of heads: [%d] ");
      dev.Ospt->set_text_format("%d sectors/track");
      dev.Ospt->set_ask_format("Enter number of sectors per track: [%d] ");
      dev.Ostatus->set_text_format("%s");
      dev.Ostatus->set_ask_format("Is the device inserted or ejected? [%s] ");
      dev.Omodel->set_text_format("model '%s'");
      dev.Omodel->set_ask_format("Enter new model name: [%s]");
      dev.Obiosdetect->set_text_format("biosdetect '%s'");
      dev.Obiosdetect->set_ask_format("Enter bios detection type: [%s]");
      dev.Otranslation->set_text_format("translation '%s'");
      dev.Otranslation->set_ask_format("Enter translation type: [%s]");
      dev.Ojournal->set_text_format("journal is '%s'");
      dev.Ojournal->set_ask_format("Enter path of journal file: [%s]");
    }
  }

  // Attached last, so that nothing done while building goes through them. A type change, for one,
  // marks its device present and touches nine or more other options, which must all exist.
  for (int channel = 0; channel < ZV_N_ATA_CHANNELS; channel++) {
    for (int slave = 0; slave < 2; slave++) {
      zv_atadevice_options &dev = zv_options.atadevice[channel][slave];
      dev.Otype->set_handler(zv_param_handler);
      dev.Omode->set_handler(zv_param_handler);
      dev.Ostatus->set_handler(zv_param_handler);
      dev.Opath->set_handler(zv_param_string_handler);
      // The present option enables its dependents as a group. These two enable handlers hold back
      // the journal and the status where the type or mode of the device has no use for them.
      dev.Ojournal->set_enable_handler(zv_param_enable_handler);
      dev.Ostatus->set_enable_handler(zv_param_enable_handler);
    }
  }
}

void build_boot(void) {
  // The ids 476, 490 and 491 used in this function appear again at the end of disk_menu_ids and
  // must be changed together.
  zv_options.Onewharddrivesupport = new zv_param_bool_c(476, "New hard drive support",
                                                        "Enables new features found on newer hard drives.", 1);
  // Initial value 0 is "floppy".
  zv_options.Oboot = new zv_param_enum_c(490, "bootdrive", "Boot A, C or CD", floppy_bootdisk_names, 0, 0);
  zv_options.Oboot->set_text_format("Boot from: %s drive");
  zv_options.Oboot->set_ask_format("Boot from floppy drive, hard drive or cdrom ? [%s] ");
  zv_options.Ofloppy_bootsig_check = new zv_param_bool_c(
      491, "Skip Floppy Boot Signature Check", "Skips check for the 0xaa55 signature on floppy boot device.", 0);
  // The order is that of the disk menu: the two floppy menus (327, 332), then for each channel its
  // settings and its two devices (337, 357, 358 for channel 0), and then the three options made
  // above.
  static const zv_id disk_menu_ids[] = {327, 332, 337, 357, 358, 338, 359, 360, 339,
                                        361, 362, 340, 363, 364, 476, 490, 491};
  const int n = sizeof disk_menu_ids / sizeof disk_menu_ids[0];
  zv_param_c *members[n + 1];
  // Looks the entries up by id, so the floppy and ATA options must have been built before. A null
  // for a missing id would be taken as the end of the list and cut off the entries after it.
  for (int i = 0; i < n; i++) members[i] = SIM->get_param(disk_menu_ids[i]);
  members[n] = nullptr;
  zv_list_c *menu = new zv_list_c(ZVP_MENU_DISK, "Zelva Disk Options", "diskmenu", members);
  menu->get_options()->set(ZV_LISTOPT_RETURN_ENTRY);
}

}  // namespace

// The copy is never freed, as the options use the text for the whole run. That suits the few names
// formatted at start-up, but not text made repeatedly.
const char *zv_keep_text(const char *text) { return strdup(text); }

// The record is cleared first, since the builders then fill it in; a second call would drop the
// pointers to the options already made. build_boot must follow the floppy and ATA builders because
// its menu collects their lists by id.
void zv_init_options(void) {
  memset(&zv_options, 0, sizeof zv_options);
  // The pointer is not kept: nothing in zv_options refers to this option, and it is reached by its
  // id instead.
  new zv_param_enum_c(ZVP_ZELVA_START, "Zelva start types", "Zelva start types", zelva_start_names, ZV_START_RUN,
                      ZV_START_QUICK);
  build_floppy(zv_options.floppya, ZVP_FLOPPYA_DEVTYPE, "a", "Floppy Disk 0", "All options for first floppy disk",
               "Pathname of first floppy image file or device.  If you're booting from floppy, this should be a "
               "bootable floppy.",
               "First floppy image/device");
  build_floppy(zv_options.floppyb, ZVP_FLOPPYB_DEVTYPE, "b", "Floppy Disk 1", "All options for second floppy disk",
               "Pathname of second floppy image file or device.", "Second floppy image/device");
  build_ata();
  build_boot();
  zv_init_other_options();
}

// Goes through the pointers of the record without testing them, so zv_init_options must have run.
// An option added to this half of the tree returns to its initial value only if it is listed here.
void zv_reset_options(void) {
  zv_options_t &o = zv_options;
  zv_floppy_options *floppies[] = {&o.floppya, &o.floppyb};
  for (zv_floppy_options *fd : floppies) {
    fd->Opath->reset();
    fd->Odevtype->reset();
    fd->Otype->reset();
    fd->Ostatus->reset();
  }
  for (int channel = 0; channel < ZV_N_ATA_CHANNELS; channel++) {
    // Gives 1 for channel 0 and 0 for the others, following the initial values set in build_ata.
    o.ata[channel].Opresent->reset();
    o.ata[channel].Oioaddr1->reset();
    o.ata[channel].Oioaddr2->reset();
    o.ata[channel].Oirq->reset();
    for (int slave = 0; slave < 2; slave++) {
      zv_atadevice_options &dev = o.atadevice[channel][slave];
      dev.Opresent->reset();
      dev.Otype->reset();
      dev.Omode->reset();
      dev.Opath->reset();
      dev.Ocylinders->reset();
      dev.Oheads->reset();
      dev.Ospt->reset();
      dev.Ostatus->reset();
      dev.Omodel->reset();
      dev.Obiosdetect->reset();
      dev.Otranslation->reset();
    }
  }
  o.Onewharddrivesupport->reset();
  o.Oboot->reset();
  o.Ofloppy_bootsig_check->reset();
  zv_reset_other_options();
}
