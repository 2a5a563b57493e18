// Entry point of the display library until the front end lands. Remove this file when it does.
#include "devices/plugins.h"

ZV_DEFINE_MISSING_PLUGIN(win32)
