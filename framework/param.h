// Typed configuration parameters: numbers, flags, choices, texts and file names, and lists of
// parameters that serve as menus. Every option of the emulator is one of these objects; the option
// tree creates them once and nothing destroys them (only strings and lists have destructors, for the
// temporary file-name question of the simulator interface).
#pragma once

#include <cstdio>

#include "framework/siminterface.h"

enum zv_objtype {
  ZV_OBJTYPE_OBJECT = 201,
  ZV_OBJTYPE_PARAM = 202,
  ZV_OBJTYPE_NUM = 203,
  ZV_OBJTYPE_BOOL = 204,
  ZV_OBJTYPE_ENUM = 205,
  ZV_OBJTYPE_STRING = 206,
  ZV_OBJTYPE_LIST = 207
};

// Option bits of a string parameter.
#define ZV_STROPT_RAW_BYTES 1
#define ZV_STROPT_FILENAME 2
#define ZV_STROPT_SAVE 4

// Option bits of a list.
#define ZV_LISTOPT_RETURN_ENTRY 1
#define ZV_LISTOPT_SERIES 2

class zv_object_c;
class zv_param_c;
class zv_list_c;

// Called on every read (set 0) and write (set 1) of a value; the answer of a read is the value read.
typedef Bit64s (*zv_num_change_handler)(zv_param_c *param, int set, Bit64s value);
// `len` is the caller's buffer length on a read and -1 on a write.
typedef const char *(*zv_string_change_handler)(zv_param_string_c *param, int set, const char *value, int len);
// Decides the enabled flag to store when `requested` is asked for.
typedef int (*zv_enable_handler)(zv_param_c *param, int requested);

class zv_object_c {
 public:
  explicit zv_object_c(zv_id id);
  virtual ~zv_object_c() {}
  zv_id get_id() const { return id; }
  zv_objtype get_type() const { return type; }

 protected:
  void set_type(zv_objtype t) { type = t; }

 private:
  zv_id id;
  zv_objtype type;
};

class zv_param_c : public zv_object_c {
 public:
  zv_param_c(zv_id id, const char *name, const char *description);

  const char *get_name() const { return name; }
  const char *get_description() const { return description; }
  const char *get_label() const { return label; }
  void set_label(const char *text) { label = text; }
  const char *get_text_format() const { return text_format; }
  void set_text_format(const char *format) { text_format = format; }
  const char *get_ask_format() const { return ask_format; }
  void set_ask_format(const char *format) { ask_format = format; }
  int get_runtime_changeable() const { return runtime_changeable; }
  void set_runtime_changeable(int flag) { runtime_changeable = flag; }
  int get_enabled() const { return enabled; }

  virtual void set_enabled(int flag) { enabled = flag; }
  virtual zv_list_c *get_dependent_list() { return nullptr; }
  virtual void text_print(FILE *) {}
  virtual int text_ask(FILE *, FILE *) { return -1; }

  static const char *set_default_format(const char *format);
  static const char *get_default_format() { return default_text_format; }

 protected:
  const char *name;
  const char *description;
  const char *label;
  const char *text_format;
  const char *ask_format;
  int runtime_changeable;
  int enabled;

 private:
  static const char *default_text_format;
};

class zv_param_num_c : public zv_param_c {
 public:
  zv_param_num_c(zv_id id, const char *name, const char *description, Bit64s min, Bit64s max, Bit64s initial);

  void set_enabled(int flag) override;
  zv_list_c *get_dependent_list() override { return dependent_list; }
  void text_print(FILE *out) override;
  int text_ask(FILE *in, FILE *out) override;

  // The low 32 bits of get64().
  virtual Bit32s get() { return Bit32s(get64()); }
  virtual Bit64s get64();
  virtual void set(Bit64s value);

  void reset() { val = initial_val; }
  void set_range(Bit64s lo, Bit64s hi) {
    min = lo;
    max = hi;
  }
  void set_initial_val(Bit64s v) { val = initial_val = v; }
  void set_handler(zv_num_change_handler h) { handler = h; }
  void set_enable_handler(zv_enable_handler h) { enable_handler = h; }
  void set_dependent_list(zv_list_c *list);
  void update_dependents();
  Bit64s get_min() const { return min; }
  Bit64s get_max() const { return max; }
  int get_base() const { return base; }
  void set_base(int b) { base = b; }

  static int set_default_base(int b);
  static int get_default_base() { return default_base; }

 protected:
  // Stores without handler, range check or dependents (the shadow kinds keep no stored value).
  void store(Bit64s v) { val = v; }
  Bit64s stored() const { return val; }
  void check_range(Bit64s value);

  zv_list_c *dependent_list;
  Bit64s min, max, initial_val;
  Bit64s val;
  zv_num_change_handler handler;
  zv_enable_handler enable_handler;
  int base;

 private:
  static int default_base;
};

// A number bound to a live program variable (a bit field of it) instead of a stored value.
class zv_shadow_num_c : public zv_param_num_c {
 public:
  zv_shadow_num_c(zv_id id, const char *name, const char *description, Bit64s *ptr, Bit8u highbit = 63,
                  Bit8u lowbit = 0);
  zv_shadow_num_c(zv_id id, const char *name, const char *description, Bit64u *ptr, Bit8u highbit = 63,
                  Bit8u lowbit = 0);
  zv_shadow_num_c(zv_id id, const char *name, const char *description, Bit32s *ptr, Bit8u highbit = 31,
                  Bit8u lowbit = 0);
  zv_shadow_num_c(zv_id id, const char *name, const char *description, Bit32u *ptr, Bit8u highbit = 31,
                  Bit8u lowbit = 0);
  zv_shadow_num_c(zv_id id, const char *name, const char *description, Bit16s *ptr, Bit8u highbit = 15,
                  Bit8u lowbit = 0);
  zv_shadow_num_c(zv_id id, const char *name, const char *description, Bit16u *ptr, Bit8u highbit = 15,
                  Bit8u lowbit = 0);
  zv_shadow_num_c(zv_id id, const char *name, const char *description, Bit8s *ptr, Bit8u highbit = 7,
                  Bit8u lowbit = 0);
  zv_shadow_num_c(zv_id id, const char *name, const char *description, Bit8u *ptr, Bit8u highbit = 7,
                  Bit8u lowbit = 0);

  Bit64s get64() override;
  void set(Bit64s value) override;

 private:
  void bind(void *ptr, Bit8u varsize, Bit8u highbit, Bit8u lowbit);
  Bit64s read_var();

  void *var;
  Bit8u varsize;
  Bit8u lowbit;
  Bit64u mask;
};

class zv_param_bool_c : public zv_param_num_c {
 public:
  zv_param_bool_c(zv_id id, const char *name, const char *description, Bit64s initial);
  void text_print(FILE *out) override;
  int text_ask(FILE *in, FILE *out) override;
};

// A flag bound to one bit of a live unsigned 32-bit variable.
class zv_shadow_bool_c : public zv_param_bool_c {
 public:
  zv_shadow_bool_c(zv_id id, const char *name, const char *description, Bit32u *ptr, Bit8u bitnum = 0);
  Bit64s get64() override;
  void set(Bit64s value) override;

 private:
  Bit32u *var;
  Bit8u bitnum;
};

class zv_param_enum_c : public zv_param_num_c {
 public:
  // `choices` ends with a null entry; the first choice has the value `value_base`.
  zv_param_enum_c(zv_id id, const char *name, const char *description, const char **choices, Bit64s initial,
                  Bit64s value_base = 0);
  const char *get_choice(int n) const { return choices[n]; }
  const char **get_choices() const { return choices; }
  int find_by_name(const char *text) const;
  bool set_by_name(const char *text);
  // The name of the current choice, or "?" when the value lies outside the choices.
  const char *get_selected();
  void text_print(FILE *out) override;
  int text_ask(FILE *in, FILE *out) override;

 private:
  const char **choices;
  int n_choices;
};

class zv_param_string_c : public zv_param_c {
 public:
  // A negative `maxsize` becomes the length of the initial text plus 1.
  zv_param_string_c(zv_id id, const char *name, const char *description, const char *initial, int maxsize = -1);
  virtual ~zv_param_string_c();
  zv_param_string_c(const zv_param_string_c &) = delete;
  zv_param_string_c &operator=(const zv_param_string_c &) = delete;

  void set_enabled(int flag) override;
  void text_print(FILE *out) override;
  int text_ask(FILE *in, FILE *out) override;

  char *get_value_ptr() { return value; }
  Bit32s get(char *buf, int len);
  void set(const char *text);
  int equals(const char *text) const;
  void reset();
  void set_handler(zv_string_change_handler h) { handler = h; }
  void set_enable_handler(zv_enable_handler h) { enable_handler = h; }
  int get_maxsize() const { return maxsize; }
  zv_param_num_c *get_options() { return options; }
  void set_separator(char c) { separator = c; }
  char get_separator() const { return separator; }

 protected:
  bool raw() const;

  int maxsize;
  char *value;
  char *initial_val;
  zv_string_change_handler handler;
  zv_enable_handler enable_handler;
  zv_param_num_c *options;
  char separator;
};

class zv_param_filename_c : public zv_param_string_c {
 public:
  zv_param_filename_c(zv_id id, const char *name, const char *description, const char *initial,
                      int maxsize = -1);
};

class zv_list_c : public zv_param_c {
 public:
  zv_list_c(zv_id id, int maxsize);
  zv_list_c(zv_id id, const char *name, const char *description, int maxsize);
  // `members` ends with a null entry; the capacity is the number of members.
  zv_list_c(zv_id id, const char *name, const char *description, zv_param_c **members);
  virtual ~zv_list_c();
  zv_list_c(const zv_list_c &) = delete;
  zv_list_c &operator=(const zv_list_c &) = delete;

  void text_print(FILE *out) override;
  int text_ask(FILE *in, FILE *out) override;

  void add(zv_param_c *param);
  zv_param_c *get(int index);
  zv_list_c *clone();
  int get_size() const { return size; }
  int get_maxsize() const { return maxsize; }
  zv_param_num_c *get_options() { return options; }
  zv_param_num_c *get_choice() { return choice; }
  zv_param_string_c *get_title() { return title; }
  zv_param_c *get_parent() { return parent; }
  void set_parent(zv_param_c *p) { parent = p; }

 private:
  void init();

  zv_param_c **list;
  int size;
  int maxsize;
  zv_param_num_c *options;
  bool owns_options;
  zv_param_num_c *choice;
  zv_param_string_c *title;
  zv_param_c *parent;
};

