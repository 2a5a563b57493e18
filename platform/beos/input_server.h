// The input server's application object: it loads filter add-ons and runs the event path, a thread
// of its own that passes every input event through the filters in order. Events that every filter
// lets through reach "the rest of the system", which here is a queue that can be read.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/beos/application.h"

class BInputServerFilter;
class BMessage;

namespace zv_beos {
class message_port;
}

class InputServer : public BApplication {
public:
  InputServer();
  // Stops the event path, deletes the filters while the application still runs (so that they can
  // take back what they installed), ends the message loop and unloads the add-ons.
  ~InputServer() override;

  // Loads the add-on file and adds the filter from its instantiate_input_filter(); false when the
  // file, its entry point or the filter's InitCheck() fails.
  bool LoadFilterAddOn(const char *path);

  // Hands an input event to the event path.
  void EnqueueEvent(std::unique_ptr<BMessage> event);
  // The next event that passed every filter, waiting up to the time-out; nullptr when none came.
  std::unique_ptr<BMessage> NextSystemEvent(bigtime_t timeout);

private:
  void event_path();

  std::shared_ptr<zv_beos::message_port> events_, system_events_;
  std::mutex filters_mutex_;
  std::vector<BInputServerFilter *> filters_;
  std::vector<void *> add_ons_;
  std::thread event_thread_;
};
