// The display-library base: start-up of the front end, drive and mouse buttons, the font copy and
// the header-bar actions that need no window system.
#include "gui/gui.h"

#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "framework/pc_system.h"
#include "gui/gui_options.h"

zv_gui_c *zv_gui = nullptr;

zv_gui_c::zv_gui_c(void) {
  put("GUI");
  settype(22);
}

zv_gui_c::~zv_gui_c() {}

// The order matters: bitmaps are created first because headerbar_bitmap takes their ids, and the
// bar is shown only after the buttons exist. Both pictures of each two-state button are created
// here, since later state changes only swap ids through replace_bitmap.
void zv_gui_c::init(int argc, char **argv, unsigned x_tilesize, unsigned y_tilesize) {
  specific_init(argc, argv, x_tilesize, y_tilesize, 32);

  const unsigned dim = ZV_BUTTON_BITMAP_SIZE;
  floppy_a_bitmap = create_bitmap(zv_floppya_bmap, dim, dim);
  floppy_a_eject_bitmap = create_bitmap(zv_floppya_eject_bmap, dim, dim);
  floppy_b_bitmap = create_bitmap(zv_floppyb_bmap, dim, dim);
  floppy_b_eject_bitmap = create_bitmap(zv_floppyb_eject_bmap, dim, dim);
  cdrom_bitmap = create_bitmap(zv_cdromd_bmap, dim, dim);
  cdrom_eject_bitmap = create_bitmap(zv_cdromd_eject_bmap, dim, dim);
  mouse_bitmap = create_bitmap(zv_mouse_bmap, dim, dim);
  nomouse_bitmap = create_bitmap(zv_nomouse_bmap, dim, dim);
  power_bitmap = create_bitmap(zv_power_bmap, dim, dim);
  reset_bitmap = create_bitmap(zv_reset_bmap, dim, dim);
  snapshot_bitmap = create_bitmap(zv_snapshot_bmap, dim, dim);
  copy_bitmap = create_bitmap(zv_copy_bmap, dim, dim);
  paste_bitmap = create_bitmap(zv_paste_bmap, dim, dim);
  config_bitmap = create_bitmap(zv_config_bmap, dim, dim);
  user_bitmap = create_bitmap(zv_user_bmap, dim, dim);

  // Drives that are not present count as empty (the interface stubs would panic).
  floppy_a_inserted = zv_devices.floppy_present() && zv_devices.floppy->get_media_status(0) ? 1 : 0;
  floppy_a_button = headerbar_bitmap(floppy_a_inserted ? floppy_a_bitmap : floppy_a_eject_bitmap,
                                     ZV_GRAVITY_LEFT, floppyA_handler);
  floppy_b_inserted = zv_devices.floppy_present() && zv_devices.floppy->get_media_status(1) ? 1 : 0;
  floppy_b_button = headerbar_bitmap(floppy_b_inserted ? floppy_b_bitmap : floppy_b_eject_bitmap,
                                     ZV_GRAVITY_LEFT, floppyB_handler);
  // The CD button starts with the eject picture whatever the drive holds;
  // update_drive_status_buttons later asks the drive for its real state.
  cdrom_button = headerbar_bitmap(cdrom_eject_bitmap, ZV_GRAVITY_LEFT, cdromD_handler);
  mouse_button = headerbar_bitmap(zv_gui_opt_bool(ZV_OPT_MOUSE_ENABLED) ? mouse_bitmap : nomouse_bitmap,
                                  ZV_GRAVITY_LEFT, toggle_mouse_enable);

  power_button = headerbar_bitmap(power_bitmap, ZV_GRAVITY_RIGHT, power_handler);
  reset_button = headerbar_bitmap(reset_bitmap, ZV_GRAVITY_RIGHT, reset_handler);
  config_button = headerbar_bitmap(config_bitmap, ZV_GRAVITY_RIGHT, config_handler);
  snapshot_button = headerbar_bitmap(snapshot_bitmap, ZV_GRAVITY_RIGHT, snapshot_handler);
  paste_button = headerbar_bitmap(paste_bitmap, ZV_GRAVITY_RIGHT, paste_handler);
  copy_button = headerbar_bitmap(copy_bitmap, ZV_GRAVITY_RIGHT, copy_handler);
  user_button = headerbar_bitmap(user_bitmap, ZV_GRAVITY_RIGHT, userbutton_handler);

  if (zv_gui_opt_bool(ZV_OPT_TEXT_SNAPSHOT_CHECK)) {
    // Passes this object as the context, which snapshot_checker casts back to zv_gui_c.
    zv_pc_system.register_timer(this, snapshot_checker, 1000000, 1, 1, "snap_chk");
  }
  start_screen_watch();

  text_charmap_changed = false;
  show_headerbar();
}

// Recomputes the three flags from the devices, overwriting whatever a button handler stored. A
// floppy counts as inserted only when the controller is present, the drive reports media and its
// status option is non-zero; init does not look at that option.
void zv_gui_c::update_drive_status_buttons(void) {
  bool floppy = zv_devices.floppy_present();
  floppy_a_inserted = (floppy && zv_devices.floppy->get_media_status(0) &&
                       zv_gui_opt_num(ZV_OPT_FLOPPYA_STATUS, 0) != 0) ? 1 : 0;
  floppy_b_inserted = (floppy && zv_devices.floppy->get_media_status(1) &&
                       zv_gui_opt_num(ZV_OPT_FLOPPYB_STATUS, 0) != 0) ? 1 : 0;
  // Without a hard drive device there is no CD handle to ask for, so the flag stays 0 and the
  // eject picture is shown.
  cdrom_inserted = 0;
  if (zv_devices.hard_drive_present()) {
    Bit32u handle = zv_devices.hard_drive->get_first_cd_handle();
    cdrom_inserted = zv_devices.hard_drive->get_cd_media_status(handle);
  }
  replace_bitmap(floppy_a_button, floppy_a_inserted ? floppy_a_bitmap : floppy_a_eject_bitmap);
  replace_bitmap(floppy_b_button, floppy_b_inserted ? floppy_b_bitmap : floppy_b_eject_bitmap);
  replace_bitmap(cdrom_button, cdrom_inserted ? cdrom_bitmap : cdrom_eject_bitmap);
}

void zv_gui_c::mouse_enabled_changed(bool val) {
  zv_gui_c *gui = zv_gui;
  // An option change may arrive while no front end is set; there is then no button to update.
  if (gui == nullptr) return;
  gui->ldebug("replacing the mouse bitmaps");
  gui->replace_bitmap(gui->mouse_button, val ? gui->mouse_bitmap : gui->nomouse_bitmap);
  gui->mouse_enabled_changed_specific(val);
}

// The buffer must hold at least ZV_TEXT_CHARMAP_SIZE bytes, as the whole font is copied. All 256
// glyphs are marked changed without comparing them to the old font.
void zv_gui_c::set_text_charmap(const Bit8u *fbuffer) {
  memcpy(text_charmap, fbuffer, sizeof(text_charmap));
  for (bool &changed : glyph_changed) changed = true;
  text_charmap_changed = true;
}

void zv_gui_c::set_text_charbyte(Bit16u address, Bit8u data) {
  // The size is a power of two, so the mask wraps any address into the font: 0x2005 becomes
  // 0x0005. This keeps both array indexes below in range.
  address &= ZV_TEXT_CHARMAP_SIZE - 1;
  text_charmap[address] = data;
  text_charmap_changed = true;
  // Each glyph takes 32 bytes (8192 / 256), so the shift gives the character code: address 0x0825
  // is byte 5 of glyph 0x41.
  glyph_changed[address >> 5] = true;
}
