#include "inputlatch/input_latch.h"

#include "inputlatch/capture_protocol.h"
#include "platform/beos/application.h"
#include "platform/beos/message.h"
#include "platform/beos/screen.h"

namespace {

constexpr bigtime_t kDeliveryTimeout = 1000000;  // a target that cannot take an event in 1 s loses it

int32 input_kind(uint32 what) {
  switch (what) {
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
    case B_MOUSE_WHEEL_CHANGED:
      return kCaptureMouse;
    case B_KEY_DOWN:
    case B_KEY_UP:
    case B_UNMAPPED_KEY_DOWN:
    case B_UNMAPPED_KEY_UP:
      return kCaptureKeyboard;
    default:
      return 0;
  }
}

}  // namespace

InputLatch::InputLatch() : fInputMask(0), fCopy(false), fRecenterPending(false), fRedirector(nullptr) {
  // Without the application's lock no redirector is installed, and no request ever arrives.
  if (be_app && be_app->Lock()) {
    fRedirector = new CaptureRequestRedirector(this);
    be_app->AddCommonFilter(fRedirector);
    be_app->Unlock();
  }
}

InputLatch::~InputLatch() {
  // The application keeps its filters; take the redirector back so that no request reaches this
  // object any more. An application that cannot be locked has stopped handling messages and deletes
  // the redirector itself.
  if (fRedirector && be_app && be_app->Lock()) {
    be_app->RemoveCommonFilter(fRedirector);
    be_app->Unlock();
    delete fRedirector;
  }
}

void InputLatch::MessageReceived(BMessage *message) {
  int32 command = 0;
  message->FindInt32("command", &command);
  if (command == kCaptureStop) {
    std::lock_guard<std::mutex> hold(fLock);
    fInputMask = 0;
    return;
  }
  if (command != kCaptureStart) return;

  uint32 reply;
  BMessenger requester;
  if (message->FindMessenger("target", &requester) != B_OK) {
    reply = kCaptureBadRequest;
  } else {
    std::lock_guard<std::mutex> hold(fLock);
    if (fInputMask != 0 && fTarget != requester) {
      reply = kCaptureRefused;
    } else {
      int32 mask = 0;
      message->FindInt32("input", &mask);
      fInputMask = mask;
      if (mask == 0) {
        reply = kCaptureBadRequest;
      } else {
        bool copy = false;
        message->FindBool("copy", &copy);
        fCopy = copy;
        fRecenterPending = (mask & kCaptureMouse) && !copy;
        fTarget = requester;
        reply = kCaptureStarted;
      }
    }
  }
  message->SendReply(reply, static_cast<BHandler *>(nullptr));
}

filter_result InputLatch::Filter(BMessage *message, BList *) {
  BMessenger target;
  bool copy;
  bool recentred = false;
  {
    std::lock_guard<std::mutex> hold(fLock);
    if (!(fInputMask & input_kind(message->what))) return B_DISPATCH_MESSAGE;
    if (message->what == B_MOUSE_MOVED) {
      BPoint position;
      if (fRecenterPending) {
        BRect frame = BScreen(B_MAIN_SCREEN_ID).Frame();
        fCenter = BPoint((frame.left + frame.right) * 0.5f, (frame.top + frame.bottom) * 0.5f);
        message->RemoveName("where");
        message->AddPoint("where", fCenter);
        message->RemoveName("buttons");
        message->AddInt32("buttons", 0);
        position = fCenter;
        recentred = true;
      } else {
        message->FindPoint("where", &position);
      }
      if (!fCopy) message->AddPoint("motion", position - fCenter);
    }
    target = fTarget;
    copy = fCopy;
  }

  // Sent without holding the lock: a slow target must not hold up the capture requests.
  status_t sent = target.SendMessage(message, static_cast<BHandler *>(nullptr), kDeliveryTimeout);

  std::lock_guard<std::mutex> hold(fLock);
  bool same_capture = fTarget == target;  // a request may have changed it meanwhile
  if (sent != B_OK) {
    if (same_capture) fInputMask = 0;
    return B_DISPATCH_MESSAGE;
  }
  if (recentred) {
    // Let the system see it, so that its pointer moves to the centre.
    if (same_capture) fRecenterPending = false;
    return B_DISPATCH_MESSAGE;
  }
  return copy ? B_DISPATCH_MESSAGE : B_SKIP_MESSAGE;
}
