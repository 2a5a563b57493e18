/*
 * Points be_app at the newest application object and clears it on destruction, after Quit().
 */
#include "platform/beos/application.h"

BApplication *be_app = nullptr;

BApplication::BApplication(const char *signature) : BLooper(signature) { be_app = this; }

BApplication::~BApplication() {
  Quit();
  if (be_app == this) be_app = nullptr;
}
