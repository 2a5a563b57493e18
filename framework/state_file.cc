// State file: every data operation is reported as not available.
#include "framework/state_file.h"

// Stands in for a save stream that holds no data: both constructors go through init(), which
// clears the handle and creates the log device tagged STAT that all the other methods report
// through. The arguments of the constructors and of the data operations are ignored, so reads and
// writes end in a panic report and get_handle() hands back null.
void state_file::init(void) {
  file = nullptr;
  log = new logfunctions();
  log->put("STAT");
  log->settype(2);
}

state_file::state_file(const char *, const char *) {
  init();
  log->ldebug("Init(const char *, const char *).");
}

state_file::state_file(FILE *) {
  init();
  log->info("Init(FILE *).");
}

// The log object belongs to this instance: init() allocates it and it is freed here, after its
// last message. Copying is disabled in the class, so it is deleted once.
state_file::~state_file() {
  log->ldebug("Exit.");
  delete log;
}

FILE *state_file::get_handle(void) {
  log->info("state_file::get_handle()");
  return nullptr;
}

void state_file::write(Bit8u) { log->panic("state_file::write(Bit8u)"); }
void state_file::write(Bit16u) { log->panic("state_file::write(Bit16u)"); }
void state_file::write(Bit32u) { log->panic("state_file::write(Bit32u)"); }
void state_file::write(Bit64u) { log->panic("state_file::write(Bit64u)"); }
void state_file::write(const void *, size_t) { log->panic("state_file::write(const void *, size_t)"); }
void state_file::read(Bit8u &) { log->panic("state_file::read(uint8 &)"); }
void state_file::read(Bit16u &) { log->panic("state_file::read(uint16 &)"); }
void state_file::read(Bit32u &) { log->panic("state_file::read(uint32 &)"); }
void state_file::read(Bit64u &) { log->panic("state_file::read(uint64 &)"); }
void state_file::read(void *, size_t) { log->panic("state_file::read(void *, size_t)"); }
void state_file::write_check(const char *) { log->panic("state_file::write_check()"); }
void state_file::read_check(const char *) { log->panic("state_file::read_check()"); }
