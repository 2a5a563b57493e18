// The input-capture filter: loaded into the input server, it hands the mouse and keyboard events to a
// window that asked for them (see capture_protocol.h). Mouse movement becomes motion relative to the
// centre of the main screen, where the system's pointer is parked.
#pragma once

#include <mutex>

#include "platform/beos/geometry.h"
#include "platform/beos/input_server_filter.h"
#include "platform/beos/message_filter.h"
#include "platform/beos/messenger.h"

class CaptureRequestRedirector;

class InputLatch : public BInputServerFilter {
public:
  InputLatch();
  ~InputLatch() override;

  // Called on the input server's event path for every input event.
  filter_result Filter(BMessage *message, BList *outList) override;
  // Handles one capture request; runs in the application's message loop.
  void MessageReceived(BMessage *message);

private:
  BMessenger fTarget;        // the capturing window
  int32 fInputMask;          // kCaptureKeyboard, kCaptureMouse; 0 when not capturing
  bool fCopy;                // captured events also go to the system
  bool fRecenterPending;     // the next mouse movement parks the pointer at the centre
  BPoint fCenter;            // origin of the relative motion
  // The event path and the application's loop both read and write the state above.
  std::mutex fLock;
  CaptureRequestRedirector *fRedirector;  // installed on be_app; taken back by the destructor
};

// Hands the capture requests that reach the application to their InputLatch, so the application
// itself never handles them.
class CaptureRequestRedirector : public BMessageFilter {
public:
  explicit CaptureRequestRedirector(InputLatch *owner);
  ~CaptureRequestRedirector() override;
  filter_result Filter(BMessage *message, BHandler **target) override;

private:
  InputLatch *fOwner;
};
