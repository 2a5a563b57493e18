// Change and enable handlers of the options. Before the simulation is initialised they only keep the
// options consistent with each other; afterwards they pass changes on to the devices and the front end.
#include <cstring>

#include "devices/devices.h"
#include "framework/logio.h"
#include "framework/options.h"
#include "gui/gui.h"

namespace {

// Decides which half of a handler applies. While the tree is built and the configuration is read,
// changes must stay within the options; the branches that reach into zv_devices all test this
// first.
bool running() { return SIM->get_init_done() > 0; }

// The null check makes an id without an option a no-op.
void set_enabled_id(zv_id id, int flag) {
  zv_param_c *p = SIM->get_param(id);
  if (p) p->set_enabled(flag);
}

void set_runtime_id(zv_id id, int flag) {
  zv_param_c *p = SIM->get_param(id);
  if (p) p->set_runtime_changeable(flag);
}

// i is the device index, channel * 2 + slave, from 0 to 7. The per-device options sit in blocks of
// eight consecutive ids, so block start + i finds the option of the same device: i = 3 gives path
// option 389 + 3 = 392, the second device on channel 1.
void device_type_changed(int i, Bit64s val) {
  if (val != ZV_ATA_DEVICE_DISK && val != ZV_ATA_DEVICE_CDROM) return;
  // Choosing a type also marks the device present. This comes before the flags below so that the
  // flags for the chosen type have the last word over what the present option does to its
  // dependents.
  SIM->get_param_num(ZVP_ATA0_MASTER_PRESENT + i)->set(1);
  if (val == ZV_ATA_DEVICE_DISK) {
    set_enabled_id(ZVP_ATA0_MASTER_MODE + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_PATH + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_CYLINDERS + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_HEADS + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_SPT + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_STATUS + i, 0);
    set_enabled_id(ZVP_ATA0_MASTER_MODEL + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_BIOSDETECT + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_TRANSLATION + i, 1);
    // The image of a disk is fixed for the run; for a CD-ROM the other branch opens path and
    // status to run-time changes, so that media can be swapped.
    set_runtime_id(ZVP_ATA0_MASTER_PATH + i, 0);
    set_runtime_id(ZVP_ATA0_MASTER_STATUS + i, 0);
  } else {
    set_enabled_id(ZVP_ATA0_MASTER_MODE + i, 0);
    set_enabled_id(ZVP_ATA0_MASTER_PATH + i, 1);
    // A CD-ROM has no journal whatever its mode option says; zv_param_enable_handler refuses it as
    // well.
    set_enabled_id(ZVP_ATA0_MASTER_JOURNAL + i, 0);
    set_enabled_id(ZVP_ATA0_MASTER_CYLINDERS + i, 0);
    set_enabled_id(ZVP_ATA0_MASTER_HEADS + i, 0);
    set_enabled_id(ZVP_ATA0_MASTER_SPT + i, 0);
    set_enabled_id(ZVP_ATA0_MASTER_STATUS + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_MODEL + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_BIOSDETECT + i, 1);
    set_enabled_id(ZVP_ATA0_MASTER_TRANSLATION + i, 0);
    set_runtime_id(ZVP_ATA0_MASTER_PATH + i, 1);
    set_runtime_id(ZVP_ATA0_MASTER_STATUS + i, 1);
  }
}

void update_drive_buttons() {
  // There may be no display object yet, and then there are no buttons to refresh.
  if (zv_gui) zv_gui->update_drive_status_buttons();
}

void floppy_path_changed(int drive, bool empty) {
  zv_floppy_options &fd = drive == 0 ? zv_options.floppya : zv_options.floppyb;
  if (!running()) {
    // These flags matter after start-up too: at run time a disabled Otype is the sign that the
    // drive cannot be given a disk.
    fd.Odevtype->set_enabled(!empty);
    fd.Otype->set_enabled(!empty);
    fd.Ostatus->set_enabled(!empty);
    return;
  }
  if (empty) {
    zv_devices.floppy->set_media_status(drive, 0);
    update_drive_buttons();
  } else if (!fd.Otype->get_enabled()) {
    genlog->error("Cannot add a floppy drive at runtime");
    fd.Opath->set("none");
  }
  // An ejected drive is left alone: it keeps the new path and loads nothing until its status is
  // set to inserted.
  if (zv_devices.floppy_present() && fd.Ostatus->get() == ZV_MEDIA_INSERTED) {
    // Eject and insert again so that the new image is loaded.
    zv_devices.floppy->set_media_status(drive, 0);
    zv_devices.floppy->set_media_status(drive, 1);
  }
}

void ata_path_changed(int i, bool empty) {
  if (!running()) return;
  // Undoes channel * 2 + slave: i = 5 is channel 2, device 1.
  int channel = i / 2, device = i % 2;
  Bit32u handle = zv_devices.hard_drive->get_device_handle(Bit8u(channel), Bit8u(device));
  zv_atadevice_options &dev = zv_options.atadevice[channel][device];
  if (empty) {
    zv_devices.hard_drive->set_cd_media_status(handle, 0);
    update_drive_buttons();
  } else {
    if (!SIM->get_param_num(ZVP_ATA0_MASTER_PRESENT + i)->get()) {
      genlog->error("Cannot add a cdrom drive at runtime");
      dev.Opresent->set(0);
    }
    if (SIM->get_param_num(ZVP_ATA0_MASTER_TYPE + i)->get() != ZV_ATA_DEVICE_CDROM) {
      genlog->error("Device is not a cdrom drive");
      dev.Opresent->set(0);
    }
  }
  // Reloads the medium for an inserted CD-ROM only; a disk image is not reopened by a path change
  // during the run.
  if (zv_devices.hard_drive_present() && SIM->get_param_num(ZVP_ATA0_MASTER_STATUS + i)->get() == ZV_MEDIA_INSERTED &&
      SIM->get_param_num(ZVP_ATA0_MASTER_TYPE + i)->get() == ZV_ATA_DEVICE_CDROM) {
    zv_devices.hard_drive->set_cd_media_status(handle, 0);
    zv_devices.hard_drive->set_cd_media_status(handle, 1);
  }
}

}  // namespace

// Returns val unchanged for the options it knows, and -1 after a panic for others. A call with set
// == 0 is a read and has no side effects. The blocks of eight per-device ids are tested as ranges
// before the switch handles single ids.
Bit64s zv_param_handler(zv_param_c *param, int set, Bit64s val) {
  zv_id id = param->get_id();
  if (!set) return val;
  if (id >= ZVP_ATA0_MASTER_TYPE && id < ZVP_ATA0_MASTER_TYPE + 8) {
    device_type_changed(id - ZVP_ATA0_MASTER_TYPE, val);
    return val;
  }
  if (id >= ZVP_ATA0_MASTER_MODE && id < ZVP_ATA0_MASTER_MODE + 8) {
    int i = id - ZVP_ATA0_MASTER_MODE;
    // Only undoable (6) and volatile (8) disks use a journal; changing to flat (0) disables the
    // option.
    set_enabled_id(ZVP_ATA0_MASTER_JOURNAL + i, val == ZV_ATA_MODE_UNDOABLE || val == ZV_ATA_MODE_VOLATILE);
    return val;
  }
  if (id >= ZVP_ATA0_MASTER_STATUS && id < ZVP_ATA0_MASTER_STATUS + 8) {
    if (running()) {
      int i = id - ZVP_ATA0_MASTER_STATUS;
      Bit32u handle = zv_devices.hard_drive->get_device_handle(Bit8u(i / 2), Bit8u(i % 2));
      // Both status values are non-zero (10 and 11), so the comparison is needed to get a true or
      // false flag.
      zv_devices.hard_drive->set_cd_media_status(handle, val == ZV_MEDIA_INSERTED);
      update_drive_buttons();
    }
    return val;
  }
  switch (id) {
    case ZVP_VGA_UPDATE_INTERVAL:
      if (running()) zv_devices.vga->set_update_interval(Bit32u(val));
      break;
    case ZVP_MOUSE_ENABLED:
      if (running()) {
        zv_gui_c::mouse_enabled_changed(val != 0);
        zv_devices.keyboard->mouse_enabled_changed(val != 0);
      }
      break;
    case ZVP_KBD_PASTE_DELAY:
      if (running()) zv_devices.keyboard->paste_delay_changed();
      break;
    case ZVP_FLOPPYA_TYPE:
      // Before start-up the drive type follows the disk type; both use the same value table, so
      // val is passed as it is. Afterwards the drive stays what it was, whatever disk type is
      // chosen.
      if (!running()) zv_options.floppya.Odevtype->set(val);
      break;
    case ZVP_FLOPPYB_TYPE:
      if (!running()) zv_options.floppyb.Odevtype->set(val);
      break;
    case ZVP_FLOPPYA_STATUS:
    case ZVP_FLOPPYB_STATUS:
      if (running()) {
        zv_devices.floppy->set_media_status(id == ZVP_FLOPPYA_STATUS ? 0 : 1, val == ZV_MEDIA_INSERTED);
        update_drive_buttons();
      }
      break;
    case ZVP_LOAD32BITOS_WHICH:
      // Load32bitOSNone is 0, so choosing no system disables the three files that go with the
      // loader.
      set_enabled_id(ZVP_LOAD32BITOS_PATH, val != 0);
      set_enabled_id(ZVP_LOAD32BITOS_IOLOG, val != 0);
      set_enabled_id(ZVP_LOAD32BITOS_INITRD, val != 0);
      break;
    case ZVP_NE2K_PRESENT:
      // Relies on the six card settings having the ids right after the present option, 504 to 509;
      // the menu at 510 is not touched.
      for (zv_id dep = ZVP_NE2K_PRESENT + 1; dep <= ZVP_NE2K_PRESENT + 6; dep++) set_enabled_id(dep, val != 0);
      break;
    default:
      // An option that gets this handler also needs a case or range above, or its first change
      // ends here.
      genlog->panic("zv_param_handler called with unknown id %d", id);
      return -1;
  }
  return val;
}

// Null, an empty string and "none" all come back as "none", on reads as well as on changes, so
// users of the value have one spelling of "no image" to test. On a change the path is also passed
// to the floppy or ATA code.
const char *zv_param_string_handler(zv_param_string_c *param, int set, const char *val, int) {
  bool empty = !val || val[0] == '\0' || strcmp(val, "none") == 0;
  if (empty) val = "none";
  if (!set) return val;
  zv_id id = param->get_id();
  if (id == ZVP_FLOPPYA_PATH || id == ZVP_FLOPPYB_PATH) {
    floppy_path_changed(id == ZVP_FLOPPYA_PATH ? 0 : 1, empty);
  } else if (id >= ZVP_ATA0_MASTER_PATH && id < ZVP_ATA0_MASTER_PATH + 8) {
    ata_path_changed(id - ZVP_ATA0_MASTER_PATH, empty);
  } else {
    genlog->panic("zv_string_handler called with unexpected parameter %d", id);
  }
  return val;
}

// Can refuse an enable request but never grant one: a val of 0 stays 0. Status needs a CD-ROM, and
// a journal needs a disk in undoable or volatile mode; other ids get val back.
int zv_param_enable_handler(zv_param_c *param, int val) {
  zv_id id = param->get_id();
  if (id >= ZVP_ATA0_MASTER_STATUS && id < ZVP_ATA0_MASTER_STATUS + 8) {
    int i = id - ZVP_ATA0_MASTER_STATUS;
    return val && SIM->get_param_enum(ZVP_ATA0_MASTER_TYPE + i)->get() == ZV_ATA_DEVICE_CDROM;
  }
  if (id >= ZVP_ATA0_MASTER_JOURNAL && id < ZVP_ATA0_MASTER_JOURNAL + 8) {
    int i = id - ZVP_ATA0_MASTER_JOURNAL;
    Bit32s mode = SIM->get_param_enum(ZVP_ATA0_MASTER_MODE + i)->get();
    return val && SIM->get_param_enum(ZVP_ATA0_MASTER_TYPE + i)->get() == ZV_ATA_DEVICE_DISK &&
           (mode == ZV_ATA_MODE_UNDOABLE || mode == ZV_ATA_MODE_VOLATILE);
  }
  return val;
}
