/*
 * Stores fields as a flat list of name and variant pairs in the order they were added. The typed
 * Add and Find methods are thin fronts for add() and find(), which compare variant alternatives to
 * keep each name to one type. Replies travel through the return address that BMessenger::deliver
 * stamps on the copy it sends.
 */
#include "platform/beos/message.h"

#include <cstring>

BMessage::BMessage() = default;
BMessage::BMessage(uint32 what_code) : what(what_code) {}
BMessage::~BMessage() = default;

status_t BMessage::add(const char *name, value_type value) {
  if (!name) return B_BAD_VALUE;
  // After AddInt32("a", 1), AddInt32("a", 2) appends a second value, while AddBool("a", true)
  // gives B_BAD_TYPE and changes nothing.
  for (const field &f : fields_)
    if (f.name == name && f.value.index() != value.index()) return B_BAD_TYPE;
  fields_.push_back({name, std::move(value)});
  return B_OK;
}

template <class T>
status_t BMessage::find(const char *name, T *value) const {
  if (!name) return B_BAD_VALUE;
  for (const field &f : fields_) {
    if (f.name != name) continue;
    if (const T *v = std::get_if<T>(&f.value)) {
      *value = *v;
      return B_OK;
    }
    // The first field of the name settles it, as add() lets no later one have another type.
    return B_BAD_TYPE;
  }
  return B_NAME_NOT_FOUND;
}

// The argument's static type picks the variant alternative: an int32 is stored at index 0, a bool
// at index 1.
status_t BMessage::AddInt32(const char *name, int32 value) { return add(name, value); }
status_t BMessage::AddBool(const char *name, bool value) { return add(name, value); }
status_t BMessage::AddPoint(const char *name, BPoint value) { return add(name, value); }
status_t BMessage::AddMessenger(const char *name, BMessenger value) { return add(name, value); }

status_t BMessage::FindInt32(const char *name, int32 *value) const { return find(name, value); }
status_t BMessage::FindBool(const char *name, bool *value) const { return find(name, value); }
status_t BMessage::FindPoint(const char *name, BPoint *value) const { return find(name, value); }
status_t BMessage::FindMessenger(const char *name, BMessenger *value) const { return find(name, value); }

// Once its values are gone, the name can be added again with a different type.
status_t BMessage::RemoveName(const char *name) {
  if (!name) return B_BAD_VALUE;
  size_t before = fields_.size();
  std::erase_if(fields_, [name](const field &f) { return f.name == name; });
  return fields_.size() == before ? B_NAME_NOT_FOUND : B_OK;
}

// The local reply may die on return because deliver() queues a copy.
status_t BMessage::SendReply(uint32 command, BHandler *replyTo) {
  BMessage reply(command);
  return SendReply(&reply, replyTo);
}

status_t BMessage::SendReply(BMessage *reply, BHandler *replyTo, bigtime_t timeout) {
  // Only a missing return address gives B_BAD_REPLY; if the sender's port has closed since,
  // deliver() returns B_BAD_PORT_ID.
  if (!return_address_.port_) return B_BAD_REPLY;
  return return_address_.deliver(*reply, BMessenger(replyTo), timeout);
}
