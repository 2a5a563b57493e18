// Entry point of a device that is not built yet: the hub keeps its stub. Remove this file when the
// device lands.
#include "devices/plugins.h"

ZV_DEFINE_MISSING_PLUGIN(pic)
