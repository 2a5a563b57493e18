// The base of input-server filter add-ons: the input server passes every input event through
// Filter(), which lets it through (B_DISPATCH_MESSAGE) or withholds it (B_SKIP_MESSAGE).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/beos/beos_types.h"

class BMessage;

class BList {
public:
  bool AddItem(void *item) {
    items_.push_back(item);
    return true;
  }
  int32 CountItems() const { return int32(items_.size()); }
  void *ItemAt(int32 index) const {
    return index >= 0 && index < CountItems() ? items_[size_t(index)] : nullptr;
  }

private:
  std::vector<void *> items_;
};

class BInputServerFilter {
public:
  BInputServerFilter();
  virtual ~BInputServerFilter();
  virtual status_t InitCheck();
  // outList may receive events that replace this one; this layer's input server does not read it.
  virtual filter_result Filter(BMessage *message, BList *outList);

private:
  virtual void _ReservedInputServerFilter1();
  virtual void _ReservedInputServerFilter2();
  virtual void _ReservedInputServerFilter3();
  virtual void _ReservedInputServerFilter4();
};

// The entry point an input-server filter add-on exports.
extern "C" __attribute__((visibility("default"))) BInputServerFilter *instantiate_input_filter();
