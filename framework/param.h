// Typed configuration parameters. This header starts with what the device hub reads (a boolean
// option's value); the option tree grows it.
#pragma once

#include "framework/siminterface.h"

class zv_param_c {
 public:
  virtual ~zv_param_c() {}
};

class zv_param_num_c : public zv_param_c {
 public:
  explicit zv_param_num_c(Bit64s initial = 0) : val(initial) {}
  virtual Bit64s get() { return val; }
  virtual void set(Bit64s v) { val = v; }

 protected:
  Bit64s val;
};

class zv_param_bool_c : public zv_param_num_c {
 public:
  explicit zv_param_bool_c(Bit64s initial = 0) : zv_param_num_c(initial) {}
};

// A text option; devices and the front end read its value through get_value_ptr.
class zv_param_string_c : public zv_param_c {
 public:
  char *get_value_ptr() { return value; }

 protected:
  char value[1] = {0};
};
