// Parameter classes: values, range checks, change and enable handlers, dependent lists.
#include "framework/param.h"

#include <cstring>

#include "framework/logio.h"

namespace {
// Falls back to the general log while siminterface_log is still null, so a parameter can report
// errors before that log exists.
logfunctions *plog() { return siminterface_log ? siminterface_log : genlog; }
}  // namespace

// Each parameter copies these two defaults when it is built, so a change affects later objects and
// leaves existing ones as they are.
const char *zv_param_c::default_text_format = nullptr;
int zv_param_num_c::default_base = 10;

zv_object_c::zv_object_c(zv_id the_id) : id(the_id), type(ZV_OBJTYPE_OBJECT) {}

zv_param_c::zv_param_c(zv_id id, const char *the_name, const char *the_description)
    : zv_object_c(id),
      name(the_name),
      description(the_description),
      label(nullptr),
      text_format(default_text_format),
      ask_format(nullptr),
      runtime_changeable(0),
      enabled(1) {
  // Every constructor level sets its own type in turn, so the most derived one that does so wins.
  set_type(ZV_OBJTYPE_PARAM);
  // Without a simulator interface the parameter simply stays unregistered. The derived part is not
  // built yet at this point, so a virtual call through the registered pointer would still reach
  // the versions of this class.
  if (SIM) SIM->register_param(id, this);
}

// Returns the previous format so that a caller can set one for a group of parameters and put the
// old one back afterwards.
const char *zv_param_c::set_default_format(const char *format) {
  const char *old = default_text_format;
  default_text_format = format;
  return old;
}

// ---------------------------------------------------------------------------------------------------
// Numbers

zv_param_num_c::zv_param_num_c(zv_id id, const char *name, const char *description, Bit64s the_min,
                               Bit64s the_max, Bit64s initial)
    : zv_param_c(id, name, description),
      dependent_list(nullptr),
      min(the_min),
      max(the_max),
      initial_val(initial),
      val(initial),
      handler(nullptr),
      enable_handler(nullptr),
      base(default_base) {
  set_type(ZV_OBJTYPE_NUM);
  zv_param_num_c::set(initial);
}

int zv_param_num_c::set_default_base(int b) {
  int old = default_base;
  default_base = b;
  return old;
}

// A maximum with all 64 bits set, which is -1 as a signed number, switches the check off. The
// unsigned 64-bit shadow numbers rely on this: their range reads 0 to -1, which no value could
// satisfy.
void zv_param_num_c::check_range(Bit64s value) {
  if ((value < min || value > max) && Bit64u(max) != ~Bit64u(0)) {
    plog()->panic("numerical parameter %s was set to %lld, which is out of range %lld to %lld", name,
                  static_cast<long long>(value), static_cast<long long>(min), static_cast<long long>(max));
  }
}

// The handler is given the stored value and its answer goes to the caller without being stored.
Bit64s zv_param_num_c::get64() {
  if (handler) return (*handler)(this, 0, val);
  return val;
}

// The value is stored before the handler runs, so a handler that reads the parameter sees the new
// one. The handler's answer is ignored, and the range check looks at whatever val holds after the
// call.
void zv_param_num_c::set(Bit64s newval) {
  val = newval;
  if (handler) (*handler)(this, 1, newval);
  check_range(val);
  if (dependent_list) update_dependents();
}

void zv_param_num_c::set_dependent_list(zv_list_c *list) {
  dependent_list = list;
  update_dependents();
}

// Dependents are enabled when this value is nonzero and this parameter is itself enabled. The
// effect cascades: with A=1 and B=0, where B depends on A and C on B, B becomes enabled and C
// disabled.
void zv_param_num_c::update_dependents() {
  if (!dependent_list) return;
  int en = (val != 0) && enabled;
  for (int i = 0; i < dependent_list->get_size(); i++) {
    zv_param_c *p = dependent_list->get(i);
    // A list may contain its own controlling parameter; skipping it prevents endless recursion
    // through set_enabled.
    if (p && p != this) p->set_enabled(en);
  }
}

// The enable handler has the last word on the flag, and the dependents follow the stored result,
// not the requested one.
void zv_param_num_c::set_enabled(int flag) {
  enabled = enable_handler ? (*enable_handler)(this, flag) : flag;
  update_dependents();
}

// ---------------------------------------------------------------------------------------------------
// Shadow numbers

namespace {
Bit64s shadow_min_for(int bits, bool is_signed) {
  if (!is_signed) return 0;
  return -((Bit64s(1) << (bits - 1)) - 1);
}
Bit64s shadow_max_for(int bits, bool is_signed) {
  // 64 bits need their own case because shifting by the full width is undefined. The unsigned
  // answer turns into -1, which check_range takes as no limit; 16 unsigned bits give 65535.
  if (bits == 64) return is_signed ? INT64_MAX : Bit64s(~Bit64u(0));
  if (is_signed) return (Bit64s(1) << (bits - 1)) - 1;
  return (Bit64s(1) << bits) - 1;
}
}  // namespace

// Defines one constructor per variable type. The variable is read here for the initial value, so
// it must be initialised already, and it must outlive the parameter. The base constructor stores
// into val alone, so nothing touches var before bind sets it.
#define ZV_SHADOW_CTOR(type, bits, is_signed)                                                                  \
  zv_shadow_num_c::zv_shadow_num_c(zv_id id, const char *name, const char *description, type *ptr,            \
                                   Bit8u highbit, Bit8u lowbit)                                                \
      : zv_param_num_c(id, name, description, shadow_min_for(bits, is_signed), shadow_max_for(bits, is_signed), \
                       Bit64s(*ptr)) {                                                                         \
    bind(ptr, bits, highbit, lowbit);                                                                          \
  }

ZV_SHADOW_CTOR(Bit64s, 64, true)
ZV_SHADOW_CTOR(Bit64u, 64, false)
ZV_SHADOW_CTOR(Bit32s, 32, true)
ZV_SHADOW_CTOR(Bit32u, 32, false)
ZV_SHADOW_CTOR(Bit16s, 16, true)
ZV_SHADOW_CTOR(Bit16u, 16, false)
ZV_SHADOW_CTOR(Bit8s, 8, true)
ZV_SHADOW_CTOR(Bit8u, 8, false)

void zv_shadow_num_c::bind(void *ptr, Bit8u size, Bit8u highbit, Bit8u low) {
  var = ptr;
  varsize = size;
  lowbit = low;
  int width = int(highbit) - int(low);
  mask = (width >= 0 && width < 32) ? (Bit64u(1) << width) - 1 : ~Bit64u(0);
}

// Reads through signed types whatever the bound type is, so an 8-bit 0xF0 arrives as -16; get64
// then shifts and masks the result.
Bit64s zv_shadow_num_c::read_var() {
  switch (varsize) {
    case 8: return Bit64s(*static_cast<Bit8s *>(var));
    case 16: return Bit64s(*static_cast<Bit16s *>(var));
    case 32: return Bit64s(*static_cast<Bit32s *>(var));
    case 64: return *static_cast<Bit64s *>(var);
  }
  plog()->panic("unsupported varsize %d", varsize);
  return 0;
}

Bit64s zv_shadow_num_c::get64() {
  // The cast to unsigned makes the shift bring in zeros instead of copies of the sign bit.
  Bit64u v = (Bit64u(read_var()) >> lowbit) & mask;
  if (handler) v = Bit64u((*handler)(this, 0, Bit64s(v))) & mask;
  return Bit64s(v);
}

// Checks the whole value, then replaces just the masked bits and keeps their neighbours. With mask
// 0xF and lowbit 4, writing 0xA to a variable holding 0x35 gives 0xA5.
void zv_shadow_num_c::set(Bit64s newval) {
  check_range(newval);
  Bit64u field = (Bit64u(newval) & mask) << lowbit;
  Bit64u clear = ~(mask << lowbit);
  switch (varsize) {
    case 8: {
      Bit8u *p = static_cast<Bit8u *>(var);
      *p = Bit8u((*p & clear) | field);
      break;
    }
    case 16: {
      Bit16u *p = static_cast<Bit16u *>(var);
      *p = Bit16u((*p & clear) | field);
      break;
    }
    case 32: {
      Bit32u *p = static_cast<Bit32u *>(var);
      *p = Bit32u((*p & clear) | field);
      break;
    }
    case 64: {
      Bit64u *p = static_cast<Bit64u *>(var);
      *p = (*p & clear) | field;
      break;
    }
    default:
      plog()->panic("unsupported varsize %d", varsize);
      break;
  }
  // Runs after the variable has changed and receives the value as passed in, before masking.
  if (handler) (*handler)(this, 1, newval);
}

// ---------------------------------------------------------------------------------------------------
// Flags and choices

zv_param_bool_c::zv_param_bool_c(zv_id id, const char *name, const char *description, Bit64s initial)
    : zv_param_num_c(id, name, description, 0, 1, initial) {
  set_type(ZV_OBJTYPE_BOOL);
  zv_param_num_c::set(initial);
}

zv_shadow_bool_c::zv_shadow_bool_c(zv_id id, const char *name, const char *description, Bit32u *ptr,
                                   Bit8u bit)
    : zv_param_bool_c(id, name, description, Bit64s((*ptr >> bit) & 1)), var(ptr), bitnum(bit) {}

// A read handler gets the whole variable and must answer in the same layout, since the bit is
// picked from its answer. The write handler gets plain 0 or 1.
Bit64s zv_shadow_bool_c::get64() {
  if (handler) return (Bit64u((*handler)(this, 0, Bit64s(*var))) >> bitnum) & 1;
  return (*var >> bitnum) & 1;
}

// Only the lowest bit of the value counts: 3 sets the flag and 2 clears it.
void zv_shadow_bool_c::set(Bit64s newval) {
  if (newval & 1) {
    *var |= Bit32u(1) << bitnum;
  } else {
    *var &= ~(Bit32u(1) << bitnum);
  }
  if (handler) (*handler)(this, 1, newval & 1);
}

namespace {
int count_choices(const char **choices) {
  int n = 0;
  while (choices[n]) n++;
  return n;
}
}  // namespace

// The range follows from the choices: three of them with a value_base of 1 allow 1 to 3.
zv_param_enum_c::zv_param_enum_c(zv_id id, const char *name, const char *description, const char **the_choices,
                                 Bit64s initial, Bit64s value_base)
    : zv_param_num_c(id, name, description, value_base, value_base + count_choices(the_choices) - 1, initial),
      choices(the_choices),
      n_choices(count_choices(the_choices)) {
  set_type(ZV_OBJTYPE_ENUM);
  zv_param_num_c::set(initial);
}

// Gives the index into the choices, not the parameter's value; set_by_name adds min to convert.
// The comparison is case-sensitive.
int zv_param_enum_c::find_by_name(const char *text) const {
  for (int i = 0; choices[i]; i++) {
    if (strcmp(choices[i], text) == 0) return i;
  }
  return -1;
}

bool zv_param_enum_c::set_by_name(const char *text) {
  int n = find_by_name(text);
  if (n < 0) return false;
  set(min + n);
  return true;
}

const char *zv_param_enum_c::get_selected() {
  Bit64s index = get64() - min;
  // A read handler can answer with a value outside the choices, so the index is checked before
  // use.
  if (index < 0 || index >= n_choices) return "?";
  return choices[index];
}

// ---------------------------------------------------------------------------------------------------
// Texts

zv_param_string_c::zv_param_string_c(zv_id id, const char *name, const char *description, const char *initial,
                                     int the_maxsize)
    : zv_param_c(id, name, description), handler(nullptr), enable_handler(nullptr), separator(' ') {
  set_type(ZV_OBJTYPE_STRING);
  if (!initial) initial = "";
  // Room for the text and its terminator: "abc" gives 4.
  if (the_maxsize < 0) the_maxsize = int(strlen(initial)) + 1;
  maxsize = the_maxsize;
  // One zero byte beyond maxsize that nothing overwrites keeps every value terminated.
  value = new char[maxsize + 1]();
  initial_val = new char[maxsize + 1]();
  strncpy(value, initial, maxsize);
  strncpy(initial_val, initial, maxsize);
  // Must exist before set is called below, because set asks raw(), which reads these options.
  options = new zv_param_num_c(ZVP_NULL, "stringoptions", nullptr, 0, INT64_MAX, 0);
  zv_param_string_c::set(initial);
}

zv_param_string_c::~zv_param_string_c() {
  delete[] value;
  delete[] initial_val;
  delete options;
}

bool zv_param_string_c::raw() const { return (options->get64() & ZV_STROPT_RAW_BYTES) != 0; }

void zv_param_string_c::set_enabled(int flag) { enabled = enable_handler ? (*enable_handler)(this, flag) : flag; }

// A length of zero or less leaves the buffer untouched and skips the handler. The result is 0 in
// every case.
Bit32s zv_param_string_c::get(char *buf, int len) {
  if (len <= 0) return 0;
  if (raw()) {
    // Raw bytes get no terminator, and a buffer longer than maxsize keeps its old contents past
    // that point.
    memcpy(buf, value, len < maxsize ? len : maxsize);
  } else {
    strncpy(buf, value, len);
    // strncpy leaves no terminator when the text fills the buffer; with len 4, "abcdef" comes back
    // as "abc".
    buf[len - 1] = '\0';
  }
  // The handler may alter the filled buffer in place; the pointer it returns is ignored.
  if (handler) (*handler)(this, 0, buf, len);
  return 0;
}

void zv_param_string_c::set(const char *text) {
  if (!text) text = "";
  if (raw()) {
    // The length is not looked at, so a raw caller must supply at least maxsize readable bytes.
    memcpy(value, text, maxsize);
  } else {
    // Cuts longer texts at maxsize and pads shorter ones with zeros, which wipes the rest of the
    // old value.
    strncpy(value, text, maxsize);
  }
  if (handler) (*handler)(this, 1, text, -1);
}

// Returns nonzero on a match, unlike strcmp. Characters beyond maxsize are ignored, in line with
// how set cuts them off.
int zv_param_string_c::equals(const char *text) const {
  if (!text) text = "";
  if (raw()) return memcmp(value, text, maxsize) == 0;
  return strncmp(value, text, maxsize) == 0;
}

// Restores the initial text without calling the handler.
void zv_param_string_c::reset() {
  if (raw()) {
    memcpy(value, initial_val, maxsize);
  } else {
    strncpy(value, initial_val, maxsize);
  }
}

zv_param_filename_c::zv_param_filename_c(zv_id id, const char *name, const char *description,
                                         const char *initial, int maxsize)
    : zv_param_string_c(id, name, description, initial, maxsize) {
  options->set(ZV_STROPT_FILENAME);
}

// ---------------------------------------------------------------------------------------------------
// Lists

zv_list_c::zv_list_c(zv_id id, int the_maxsize) : zv_param_c(id, "list", "") {
  maxsize = the_maxsize;
  size = 0;
  list = new zv_param_c *[maxsize > 0 ? maxsize : 1]();
  init();
}

zv_list_c::zv_list_c(zv_id id, const char *name, const char *description, int the_maxsize)
    : zv_param_c(id, name, description) {
  maxsize = the_maxsize;
  size = 0;
  list = new zv_param_c *[maxsize > 0 ? maxsize : 1]();
  init();
}

zv_list_c::zv_list_c(zv_id id, const char *name, const char *description, zv_param_c **members)
    : zv_param_c(id, name, description) {
  size = 0;
  while (members[size]) size++;
  // The list is full from the start, so a later add is refused.
  maxsize = size;
  list = new zv_param_c *[maxsize > 0 ? maxsize : 1]();
  // The pointers are copied, so the caller's array need not outlive the constructor.
  for (int i = 0; i < size; i++) list[i] = members[i];
  init();
}

// Shared by all constructors and run last, since it needs the name for the title. The title holds
// its own copy, cut at 80 characters.
void zv_list_c::init() {
  set_type(ZV_OBJTYPE_LIST);
  title = new zv_param_string_c(ZVP_NULL, "title of list", "", get_name(), 80);
  options = new zv_param_num_c(ZVP_NULL, "list_option", "", 0, INT64_MAX, 0);
  owns_options = true;
  choice = new zv_param_num_c(ZVP_NULL, "list_choice", "", 0, INT64_MAX, 1);
  parent = nullptr;
}

// Members are left alone, because the list merely points to them and clones share them.
zv_list_c::~zv_list_c() {
  delete[] list;
  delete title;
  if (owns_options) delete options;
  delete choice;
}

// A full list reports the error and leaves the parameter out.
void zv_list_c::add(zv_param_c *param) {
  if (size >= maxsize) {
    plog()->panic("add param %u to zv_list_c id=%u: list capacity exceeded", unsigned(param->get_id()),
                  unsigned(get_id()));
    return;
  }
  list[size++] = param;
}

zv_param_c *zv_list_c::get(int index) {
  if (index < 0 || index >= size) {
    plog()->panic("failed assertion \"%s\" at %s:%d\n", "index >= 0 && index < size", "siminterface", __LINE__);
    return nullptr;
  }
  return list[index];
}

// Makes a shallow copy: members and options are shared with the source, which must therefore
// outlive it, while title and choice are new.
zv_list_c *zv_list_c::clone() {
  zv_list_c *copy = new zv_list_c(ZVP_NULL, name, description, maxsize);
  for (int i = 0; i < size; i++) copy->add(list[i]);
  // Frees the options that init made for the copy before the shared ones take their place;
  // clearing owns_options then keeps them from being deleted twice.
  delete copy->options;
  copy->options = options;
  copy->owns_options = false;
  copy->set_parent(parent);
  return copy;
}
