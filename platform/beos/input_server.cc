/*
 * Moves each input event from one bounded queue through the filters to a second queue, on a thread
 * that starts in the constructor. EnqueueEvent feeds the first queue and NextSystemEvent drains
 * the second. The filter list is shared between that thread and whoever loads an add-on, so
 * filters_mutex_ guards it. Shutdown closes both queues before joining the thread, and add-on
 * libraries are unloaded last.
 */
#include "platform/beos/input_server.h"

#include <dlfcn.h>

#include "platform/beos/input_server_filter.h"
#include "platform/beos/message.h"
#include "platform/beos/message_port.h"

namespace {
constexpr size_t event_queue_capacity = 4096;
}

// event_thread_ is the last member declared, so the queues, mutex and lists exist before its
// thread first touches them.
InputServer::InputServer()
    : BApplication("application/x-vnd.zv-input_server"),
      events_(std::make_shared<zv_beos::message_port>(event_queue_capacity)),
      system_events_(std::make_shared<zv_beos::message_port>(event_queue_capacity)),
      event_thread_(&InputServer::event_path, this) {}

InputServer::~InputServer() {
  events_->close();
  system_events_->close();  // the event path may wait for room there
  event_thread_.join();
  {
    // The filters' code, destructors included, lives in the add-ons, so they must be deleted
    // before dlclose.
    std::lock_guard<std::mutex> hold(filters_mutex_);
    for (BInputServerFilter *filter : filters_) delete filter;
    filters_.clear();
  }
  Quit();
  for (void *add_on : add_ons_) dlclose(add_on);
}

bool InputServer::LoadFilterAddOn(const char *path) {
  void *add_on = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!add_on) return false;
  using instantiate_fn = BInputServerFilter *(*)();
  auto instantiate = reinterpret_cast<instantiate_fn>(dlsym(add_on, "instantiate_input_filter"));
  BInputServerFilter *filter = instantiate ? instantiate() : nullptr;
  if (filter && filter->InitCheck() != B_OK) {
    delete filter;
    filter = nullptr;
  }
  if (!filter) {
    dlclose(add_on);
    return false;
  }
  // The event path never reads add_ons_, so only the change to filters_ needs the lock.
  add_ons_.push_back(add_on);
  std::lock_guard<std::mutex> hold(filters_mutex_);
  filters_.push_back(filter);
  return true;
}

void InputServer::EnqueueEvent(std::unique_ptr<BMessage> event) {
  events_->write(std::move(event), B_INFINITE_TIMEOUT);
}

std::unique_ptr<BMessage> InputServer::NextSystemEvent(bigtime_t timeout) { return system_events_->read(timeout); }

void InputServer::event_path() {
  while (std::unique_ptr<BMessage> event = events_->read()) {
    bool passed = true;
    {
      std::lock_guard<std::mutex> hold(filters_mutex_);
      BList out_list;
      for (BInputServerFilter *filter : filters_) {
        if (filter->Filter(event.get(), &out_list) == B_SKIP_MESSAGE) {
          passed = false;
          break;
        }
      }
    }
    // Written after the filter lock is released: a full system queue then stalls this thread
    // without also blocking LoadFilterAddOn.
    if (passed) system_events_->write(std::move(event), B_INFINITE_TIMEOUT);
  }
}
