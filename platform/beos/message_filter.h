// A filter that a looper runs on every message with its what code before the message is handled.
#pragma once

#include "platform/beos/beos_types.h"

class BHandler;
class BLooper;
class BMessage;
class BMessageFilter;

typedef filter_result (*filter_hook)(BMessage *message, BHandler **target, BMessageFilter *filter);

class BMessageFilter {
public:
  explicit BMessageFilter(uint32 what, filter_hook func = nullptr);
  virtual ~BMessageFilter();

  // The default runs the hook function, or dispatches when there is none. *target is the handler
  // that will get the message; a filter may change it.
  virtual filter_result Filter(BMessage *message, BHandler **target);

  uint32 Command() const { return what_; }
  BLooper *Looper() const { return looper_; }

private:
  friend class BLooper;
  virtual void _ReservedMessageFilter1();
  virtual void _ReservedMessageFilter2();

  uint32 what_;
  filter_hook hook_;
  BLooper *looper_ = nullptr;
};
