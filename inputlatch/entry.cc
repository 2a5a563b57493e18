#include <memory>
#include <new>

#include "inputlatch/input_latch.h"

BInputServerFilter *instantiate_input_filter() {
  std::unique_ptr<InputLatch> filter;
  try {
    filter.reset(new InputLatch());
  } catch (...) {
    return nullptr;  // construction failed: nothing is handed to the input server
  }
  if (filter->InitCheck() != B_OK) return nullptr;
  return filter.release();
}
