// A message: a what code and named fields. Only the field types the add-on uses exist (int32, bool,
// point, messenger); a name holds one type, and Find gives its first value.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/beos/beos_types.h"
#include "platform/beos/geometry.h"
#include "platform/beos/messenger.h"

class BHandler;

class BMessage {
public:
  uint32 what = 0;

  BMessage();
  explicit BMessage(uint32 what_code);
  BMessage(const BMessage &) = default;
  BMessage &operator=(const BMessage &) = default;
  ~BMessage();

  status_t AddInt32(const char *name, int32 value);
  status_t AddBool(const char *name, bool value);
  status_t AddPoint(const char *name, BPoint value);
  status_t AddMessenger(const char *name, BMessenger value);

  // B_NAME_NOT_FOUND or B_BAD_TYPE leave *value as it was.
  status_t FindInt32(const char *name, int32 *value) const;
  status_t FindBool(const char *name, bool *value) const;
  status_t FindPoint(const char *name, BPoint *value) const;
  status_t FindMessenger(const char *name, BMessenger *value) const;

  status_t RemoveName(const char *name);  // removes every value of the name

  // Replies to whoever sent this message (B_BAD_REPLY when it came without a return address).
  status_t SendReply(uint32 command, BHandler *replyTo = nullptr);
  status_t SendReply(BMessage *reply, BHandler *replyTo = nullptr, bigtime_t timeout = B_INFINITE_TIMEOUT);

  BMessenger ReturnAddress() const { return return_address_; }

private:
  friend class BMessenger;
  using value_type = std::variant<int32, bool, BPoint, BMessenger>;
  struct field {
    std::string name;
    value_type value;
  };

  status_t add(const char *name, value_type value);
  template <class T>
  status_t find(const char *name, T *value) const;

  std::vector<field> fields_;
  BMessenger return_address_;
};
