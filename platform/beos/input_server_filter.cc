/*
 * Supplies what a filter add-on inherits: initialization succeeds and events pass, so a subclass
 * overrides only what it needs. The empty reserved virtuals just occupy vtable slots.
 */
#include "platform/beos/input_server_filter.h"

BInputServerFilter::BInputServerFilter() = default;
BInputServerFilter::~BInputServerFilter() = default;
status_t BInputServerFilter::InitCheck() { return B_OK; }
filter_result BInputServerFilter::Filter(BMessage *, BList *) { return B_DISPATCH_MESSAGE; }
void BInputServerFilter::_ReservedInputServerFilter1() {}
void BInputServerFilter::_ReservedInputServerFilter2() {}
void BInputServerFilter::_ReservedInputServerFilter3() {}
void BInputServerFilter::_ReservedInputServerFilter4() {}
