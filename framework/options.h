// The option record `zv_options`: one pointer per option object of the option tree, plus the value
// constants shared by the option tree, the configuration reader and writer and the text menus.
#pragma once

#include "framework/param.h"

// Floppy drive and disk types.
#define ZV_FLOPPY_NONE 10
// The types count from 10 in the order of floppy_type_names, so value - 10 is the index: 12 gives
// entry 2, "1.44M". A new type has to be added at the same place in both.
#define ZV_FLOPPY_1_2 11
#define ZV_FLOPPY_1_44 12
#define ZV_FLOPPY_2_88 13
#define ZV_FLOPPY_720K 14
#define ZV_FLOPPY_360K 15
#define ZV_FLOPPY_160K 16
#define ZV_FLOPPY_180K 17
#define ZV_FLOPPY_320K 18
// Equal to the highest type, not one past it; it has to move when a type is added at the end.
#define ZV_FLOPPY_LAST 18

// Media status of floppy drives and CD-ROMs.
#define ZV_MEDIA_EJECTED 10
// Counts from 10 like the floppy types: 11 - 10 = 1 is "inserted". Neither status is zero, so code
// must compare with the constant and not test for truth.
#define ZV_MEDIA_INSERTED 11

// ATA device types.
#define ZV_ATA_DEVICE_DISK 0
// Counts from 0, so the value is itself the index into atadevice_type_names.
#define ZV_ATA_DEVICE_CDROM 1

// Disk image modes (index into atadevice_mode_names).
#define ZV_ATA_MODE_FLAT 0
// The two modes that use a journal. Their values are the positions of "undoable" and "volatile" in
// the name table, so inserting a name before them would shift the meaning.
#define ZV_ATA_MODE_UNDOABLE 6
#define ZV_ATA_MODE_VOLATILE 8

// Start modes (option 529).
#define ZV_START_QUICK 200
// Counts from 200 in the order of zelva_start_names: 203 - 200 = 3 is "run".
#define ZV_START_LOAD 201
#define ZV_START_EDIT 202
#define ZV_START_RUN 203

// Operating systems of the 32-bit loader.
#define Load32bitOSNone 0
// The option handler tests only for zero, so a further system needs a non-zero value to have its
// paths enabled.
#define Load32bitOSLinux 1
#define Load32bitOSNullKernel 2

// The id blocks below are sized for this: four ids per channel option and eight per device option.
// The handlers also test for ranges of eight, so a larger count needs new ids and new ranges.
#define ZV_N_ATA_CHANNELS 4
#define ZV_N_SERIAL_PORTS 1
#define ZV_N_USB_HUBS 1
#define ZV_N_PARALLEL_PORTS 1
#define ZV_N_OPTROM_IMAGES 4

// Ids used by name outside the option builder.
#define ZVP_IPS 302
#define ZVP_TEXT_SNAPSHOT_CHECK 304
#define ZVP_VGA_UPDATE_INTERVAL 305
#define ZVP_MOUSE_ENABLED 306
#define ZVP_MEM_SIZE 307
#define ZVP_KBD_PASTE_DELAY 320
// The ids of a drive are consecutive, in the order drive type, path, disk type, status, menu;
// build_floppy computes them as base + 0 to base + 4. Drive B repeats the pattern from 328 to 332.
#define ZVP_FLOPPYA_DEVTYPE 323
#define ZVP_FLOPPYA_PATH 324
#define ZVP_FLOPPYA_TYPE 325
#define ZVP_FLOPPYA_STATUS 326
#define ZVP_FLOPPYA 327
#define ZVP_FLOPPYB_DEVTYPE 328
#define ZVP_FLOPPYB_PATH 329
#define ZVP_FLOPPYB_TYPE 330
#define ZVP_FLOPPYB_STATUS 331
#define ZVP_FLOPPYB 332
// From here to the IRQ ids each name is the first of four, one per channel: the menus take 333 to
// 336, and the next block starts at 337.
#define ZVP_ATA0_MENU 333
#define ZVP_ATA0 337
#define ZVP_ATA0_PRESENT 341
#define ZVP_ATA0_IOADDR1 345
#define ZVP_ATA0_IOADDR2 349
#define ZVP_ATA0_IRQ 353
// From here to the journal ids each name is the first of eight, indexed by channel * 2 + slave.
// The path of the second device on channel 2 is 389 + 5 = 394. The last block ends at 460,
// directly before the serial port.
#define ZVP_ATA0_MASTER 357
#define ZVP_ATA0_MASTER_PRESENT 365
#define ZVP_ATA0_MASTER_TYPE 373
#define ZVP_ATA0_MASTER_MODE 381
#define ZVP_ATA0_MASTER_PATH 389
#define ZVP_ATA0_MASTER_CYLINDERS 397
#define ZVP_ATA0_MASTER_HEADS 405
#define ZVP_ATA0_MASTER_SPT 413
#define ZVP_ATA0_MASTER_STATUS 421
#define ZVP_ATA0_MASTER_MODEL 429
#define ZVP_ATA0_MASTER_BIOSDETECT 437
#define ZVP_ATA0_MASTER_TRANSLATION 445
#define ZVP_ATA0_MASTER_JOURNAL 453
#define ZVP_COM1_ENABLED 461
#define ZVP_USB1_ENABLED 469
#define ZVP_I440FX_SUPPORT 475
#define ZVP_LOG_FILENAME 477
#define ZVP_LOG_PREFIX 478
#define ZVP_DEBUGGER_LOG_FILENAME 479
#define ZVP_LOAD32BITOS_WHICH 485
#define ZVP_LOAD32BITOS_PATH 486
#define ZVP_LOAD32BITOS_IOLOG 487
#define ZVP_LOAD32BITOS_INITRD 488
#define ZVP_MENU_MEMORY 493
#define ZVP_MENU_INTERFACE 494
#define ZVP_MENU_DISK 495
#define ZVP_MENU_SERIAL_PARALLEL 496
#define ZVP_MENU_KEYBOARD 498
#define ZVP_MENU_MISC 499
// Ids 504 to 509 are the settings that the change handler enables and disables together with this
// option, so no unrelated option may be given one of them.
#define ZVP_NE2K_PRESENT 503
#define ZVP_NE2K_MENU 510
#define ZVP_SB16_PRESENT 511
#define ZVP_SB16_MENU 519
#define ZVP_PARPORT1_ENABLED 520
#define ZVP_USER_SHORTCUT 527
#define ZVP_ZELVA_START 529
#define ZVP_SEL_CONFIG_INTERFACE 598
#define ZVP_SEL_DISPLAY_LIBRARY 599

// One record per channel. Turning Opresent off also reaches the devices on the channel, because
// their present options are in its dependent list.
struct zv_ata_options {
  zv_param_bool_c *Opresent;
  zv_param_num_c *Oioaddr1;
  zv_param_num_c *Oioaddr2;
  zv_param_num_c *Oirq;
};

struct zv_serial_options {
  zv_param_bool_c *Oenabled;
  zv_param_filename_c *Odev;
};

struct zv_usb_options {
  zv_param_bool_c *Oenabled;
  zv_param_num_c *Oioaddr;
  zv_param_num_c *Oirq;
};

// Serves both the single system ROM and the entries of the optional ROM array.
struct zv_rom_options {
  zv_param_filename_c *Opath;
  zv_param_num_c *Oaddress;
};

struct zv_vgarom_options {
  zv_param_filename_c *Opath;
};

struct zv_parport_options {
  zv_param_bool_c *Oenabled;
  zv_param_filename_c *Ooutfile;
};

struct zv_sb16_options {
  zv_param_bool_c *Opresent;
  zv_param_filename_c *Omidifile;
  zv_param_filename_c *Owavefile;
  zv_param_filename_c *Ologfile;
  zv_param_num_c *Omidimode;
  zv_param_num_c *Owavemode;
  zv_param_num_c *Ologlevel;
  zv_param_num_c *Odmatimer;
};

struct zv_cmos_options {
  zv_param_filename_c *Opath;
  zv_param_bool_c *Oenabled;
};

struct zv_clock_options {
  zv_param_num_c *Otime0;
  zv_param_enum_c *Osync;
};

struct zv_ne2k_options {
  zv_param_bool_c *Opresent;
  zv_param_num_c *Oioaddr;
  zv_param_num_c *Oirq;
  zv_param_string_c *Omacaddr;
  zv_param_enum_c *Oethmod;
  zv_param_string_c *Oethdev;
  zv_param_string_c *Oscript;
};

// OwhichOS governs the other three: they are enabled only while it names a system.
struct zv_load32bitOSImage_t {
  zv_param_enum_c *OwhichOS;
  zv_param_filename_c *Opath;
  zv_param_filename_c *Oiolog;
  zv_param_filename_c *Oinitrd;
};

struct zv_log_options {
  zv_param_filename_c *Ofilename;
  zv_param_string_c *Oprefix;
  zv_param_filename_c *Odebugger_filename;
};

struct zv_keyboard_options {
  zv_param_bool_c *Ouse_mapping;
  zv_param_filename_c *Okeymap;
};

// Must stay a record of plain pointers and numbers, since zv_init_options clears it with memset; a
// member with a constructor or virtual functions would be damaged by that. The pointers are null
// until the builder has run.
struct zv_options_t {
  zv_floppy_options floppya;
  zv_floppy_options floppyb;
  zv_ata_options ata[ZV_N_ATA_CHANNELS];
  // Indexed by channel, then by slave (0 or 1). Device index 3 of the id blocks is entry [1][1].
  zv_atadevice_options atadevice[ZV_N_ATA_CHANNELS][2];
  zv_serial_options com[ZV_N_SERIAL_PORTS];
  zv_usb_options usb[ZV_N_USB_HUBS];
  zv_rom_options rom;
  zv_vgarom_options vgarom;
  zv_rom_options optrom[ZV_N_OPTROM_IMAGES];
  zv_param_num_c *Omegs;
  zv_parport_options parport[ZV_N_PARALLEL_PORTS];
  zv_sb16_options sb16;
  zv_param_enum_c *Oboot;
  zv_param_bool_c *Ofloppy_bootsig_check;
  zv_param_num_c *Ovga_update_interval;
  zv_param_num_c *Okeyboard_serial_delay;
  zv_param_num_c *Okeyboard_paste_delay;
  zv_param_enum_c *Okeyboard_type;
  zv_param_num_c *Ofloppy_command_delay;
  zv_param_num_c *Oips;
  zv_param_bool_c *Otext_snapshot_check;
  zv_param_bool_c *Omouse_enabled;
  zv_param_bool_c *Oprivate_colormap;
  zv_param_bool_c *Oi440fxsupport;
  zv_cmos_options cmos;
  zv_clock_options clock;
  zv_ne2k_options ne2k;
  zv_param_bool_c *Onewharddrivesupport;
  zv_load32bitOSImage_t load32bitOSImage;
  struct zv_log_options log;
  zv_keyboard_options keyboard;
  zv_param_string_c *Ouser_shortcut;
  // The four debugger stub settings are plain numbers, not option objects: they have no id,
  // handler or menu entry, and start at 0 from the clearing of the record.
  int gdbstub_port;
  int gdbstub_text_base;
  int gdbstub_data_base;
  int gdbstub_bss_base;
  zv_param_enum_c *Oconfig_interface;
  zv_param_enum_c *Odisplay_library;
};

extern zv_options_t zv_options;

// Fixed choice tables (each ends with a null entry).
extern const char *floppy_type_names[];
extern const char *floppy_status_names[];
extern const char *atadevice_status_names[];
extern const char *atadevice_type_names[];
extern const char *atadevice_mode_names[];
extern const char *atadevice_biosdetect_names[];
extern const char *atadevice_translation_names[];
extern const char *floppy_bootdisk_names[];
extern const char *zelva_start_names[];
extern const char *loader_os_names[];
extern const char *keyboard_type_names[];
extern const char *clock_sync_names[];
extern const char *config_interface_list[];
extern const char *display_library_list[];
extern const char *eth_module_list[];

// Builds every option, menu and handler; needs SIM. Called once at start-up.
void zv_init_options(void);
// Returns the options to their initial values (no handler runs, no enabled state changes).
void zv_reset_options(void);

// Change and enable handlers attached by the option builder.
Bit64s zv_param_handler(zv_param_c *param, int set, Bit64s val);
// The result may be a string literal instead of val, so it must not be written to or freed. The
// handler does not use maxlen.
const char *zv_param_string_handler(zv_param_string_c *param, int set, const char *val, int maxlen);
int zv_param_enable_handler(zv_param_c *param, int val);
