// Shared between the two halves of the option builder.
#pragma once

// A copy of a formatted option text that lives for the whole run.
const char *zv_keep_text(const char *text);
// The options after the disk menu: memory, ports, ROM images, interface, network and sound cards,
// log files, loader, clock, keyboard and the rest, with their menus.
void zv_init_other_options(void);
void zv_reset_other_options(void);
