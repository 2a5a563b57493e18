// The concatenated image: up to eight files taken as one disk laid end to end. The first file is
// named by the path; each further name has its last character one higher ("disk1", "disk2", ...).
#pragma once

#include "devices/images/device_image.h"

class concat_image_t : public device_image_t {
 public:
  static const int MAX_FILES = 8;

  int open(const char *path) override;
  void close() override;
  Bit64s lseek(Bit64s offset, int whence) override;
  Bit32s read(void *buf, Bit32u count) override;
  Bit32s write(const void *buf, Bit32u count) override;
  Bit8u increment_string(char *name) { return ::increment_string(name, +1); }

  int file_fd[MAX_FILES] = {-1, -1, -1, -1, -1, -1, -1, -1};
  Bit64s file_start[MAX_FILES] = {};
  Bit64s file_length[MAX_FILES] = {};
  int file_count = 0;
  int seek_done = 0;
  int current_file = 0;
  int current_fd = -1;
  Bit64s current_start = 0;
  Bit64s current_end = 0;

 private:
  void select_file(int index);
  // Clamps a transfer to the selected file's end, so a transfer never grows one file into the
  // disk range of the next.
  Bit32u room_in_file(Bit32u count) const;

  Bit64s current_pos = 0;  // position within the selected file, kept beside the descriptor's own
  file_length_watch_t length[MAX_FILES];  // each file's length, which never changes
};
