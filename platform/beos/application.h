// The application object of a process (here: the input server's). Constructing it sets be_app;
// its message loop runs on a thread of its own once Run() is called.
#pragma once

#include "platform/beos/looper.h"

class BApplication : public BLooper {
public:
  explicit BApplication(const char *signature);
  ~BApplication() override;
};

extern BApplication *be_app;
