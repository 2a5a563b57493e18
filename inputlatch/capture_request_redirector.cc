#include "inputlatch/capture_protocol.h"
#include "inputlatch/input_latch.h"

CaptureRequestRedirector::CaptureRequestRedirector(InputLatch *owner)
    : BMessageFilter(kCaptureRequest), fOwner(owner) {}

CaptureRequestRedirector::~CaptureRequestRedirector() = default;

filter_result CaptureRequestRedirector::Filter(BMessage *message, BHandler **) {
  fOwner->MessageReceived(message);
  return B_SKIP_MESSAGE;
}
