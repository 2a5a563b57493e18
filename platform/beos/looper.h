// Handlers and loopers. A looper owns a message port and, once Run() is called, a thread that takes
// each message, passes it through the common filters and hands it to MessageReceived, all while the
// looper is locked. The lock is recursive. Quit() ends the thread and closes the port; unlike the
// original kit it does not delete the object. A subclass that overrides MessageReceived calls Quit()
// in its own destructor, so that no message reaches a half-destroyed object.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/beos/beos_types.h"

class BLooper;
class BMessage;
class BMessageFilter;
class BMessenger;

namespace zv_beos {
class message_port;
}

class BHandler {
public:
  explicit BHandler(const char *name = nullptr);
  virtual ~BHandler();
  virtual void MessageReceived(BMessage *message);
  BLooper *Looper() const { return looper_; }

private:
  friend class BLooper;
  BLooper *looper_ = nullptr;
};

class BLooper : public BHandler {
public:
  explicit BLooper(const char *name = nullptr, int32 port_capacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
  ~BLooper() override;

  // Starts the message loop on its own thread.
  virtual thread_id Run();
  // Ends the message loop (waiting for the message in hand) and closes the port.
  virtual void Quit();

  // False once the looper has quit.
  bool Lock();
  void Unlock();

  // The looper owns its filters and deletes those left at its end. Call these with the looper locked.
  virtual void AddCommonFilter(BMessageFilter *filter);
  virtual bool RemoveCommonFilter(BMessageFilter *filter);

  virtual void DispatchMessage(BMessage *message, BHandler *handler);

private:
  friend class BMessenger;
  void loop();
  void dispatch(BMessage *message);

  std::shared_ptr<zv_beos::message_port> port_;
  std::recursive_mutex lock_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
  std::vector<BMessageFilter *> filters_;
};
