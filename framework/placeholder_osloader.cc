// The 32-bit OS loader until it is built: nothing is loaded. Remove this file when it lands.
#include "framework/logio.h"
#include "framework/startup.h"

void zv_load32bitOSimagehack(void) { genlog->panic("the 32-bit OS loader is not built yet"); }
