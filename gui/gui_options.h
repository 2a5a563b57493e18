// The options and simulator-interface questions that the front end reads and writes, by option id.
// Every read tolerates a missing option (tests run without the option tree) and gives the option's
// default instead.
#pragma once

#include "framework/options.h"
#include "framework/siminterface.h"

#define ZV_OPT_TEXT_SNAPSHOT_CHECK ZVP_TEXT_SNAPSHOT_CHECK
#define ZV_OPT_MOUSE_ENABLED ZVP_MOUSE_ENABLED
#define ZV_OPT_FLOPPYA_DEVTYPE ZVP_FLOPPYA_DEVTYPE
#define ZV_OPT_FLOPPYA_STATUS ZVP_FLOPPYA_STATUS
#define ZV_OPT_FLOPPYB_DEVTYPE ZVP_FLOPPYB_DEVTYPE
#define ZV_OPT_FLOPPYB_STATUS ZVP_FLOPPYB_STATUS
#define ZV_OPT_PRIVATE_COLORMAP 472
#define ZV_OPT_KEYBOARD_USE_MAPPING 524
#define ZV_OPT_USER_SHORTCUT ZVP_USER_SHORTCUT
#define ZV_OPT_CONFIG_INTERFACE ZVP_SEL_CONFIG_INTERFACE
#define ZV_OPT_DISPLAY_LIBRARY ZVP_SEL_DISPLAY_LIBRARY

// Values of the floppy options.
#define ZV_GUI_FLOPPY_NONE 10

bool zv_gui_opt_bool(zv_id id);
void zv_gui_opt_set_bool(zv_id id, bool value);
Bit64s zv_gui_opt_num(zv_id id, Bit64s fallback);
// The text of a text option, or fallback when the option is missing.
const char *zv_gui_opt_text(zv_id id, const char *fallback);
// The selected name of a choice option, or fallback.
const char *zv_gui_opt_choice_name(zv_id id, const char *fallback);

// Questions through the configuration interface; negative when cancelled or not available.
int zv_gui_ask_param(zv_id id);
int zv_gui_ask_filename(char *buffer, int size, const char *title, const char *initial, int flags);
// Id of the first CD-ROM drive's option list, or -1 when there is none.
int zv_gui_first_cdrom_id(void);
void zv_gui_runtime_config(void);
