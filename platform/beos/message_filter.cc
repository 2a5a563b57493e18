/*
 * Pairs a what code with an optional hook, which also receives the filter itself, so one function
 * can serve several filters.
 */
#include "platform/beos/message_filter.h"

BMessageFilter::BMessageFilter(uint32 what, filter_hook func) : what_(what), hook_(func) {}
BMessageFilter::~BMessageFilter() = default;

filter_result BMessageFilter::Filter(BMessage *message, BHandler **target) {
  return hook_ ? hook_(message, target, this) : B_DISPATCH_MESSAGE;
}

void BMessageFilter::_ReservedMessageFilter1() {}
void BMessageFilter::_ReservedMessageFilter2() {}
