// Placeholder until the display library lands.
#include "gui/gui.h"

zv_gui_c *zv_gui = nullptr;
