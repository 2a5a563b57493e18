/*
 * Presents a series of host files as one disk by giving each file a start offset equal to the
 * total length of those before it. open() builds this table, lseek() picks the file that holds an
 * offset, and read() and write() then work on that file alone. The selected file and the position
 * in it are shared by these calls, so a seek must come before the first transfer. A transfer stops
 * at the end of its file, and going on in the next one takes another seek.
 */
#include "devices/images/concat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

int concat_image_t::open(const char *path) {
  std::string name = path ? path : "";
  zv_image_log()->ldebug("concat_image_t.open");
  Bit64s total = 0;
  // Set to the maximum first, so close() after a failed part covers every slot. Otherwise it drops
  // to the index of the first name that could not be opened.
  file_count = MAX_FILES;
  for (int i = 0; i < MAX_FILES; i++) {
    file_fd[i] = zv_open_image_file(name.c_str(), O_RDWR, zv_image_lock::exclusive);
    if (file_fd[i] < 0) {
      // A part that another process uses fails the disk; the first missing name ends the series.
      if (i == 0 || errno == EBUSY) {
        close();
        return -1;
      }
      file_count = i;
      break;
    }
    zv_image_log()->ldebug("concat_image: open image %s, fd[%d] = %d", name.c_str(), i, file_fd[i]);
    struct stat st;
    if (fstat(file_fd[i], &st) != 0) {
      zv_image_log()->panic("fstat() returns error!");
      st.st_size = 0;
      st.st_mode = 0;
    }
    if (S_ISBLK(st.st_mode))
      zv_image_log()->panic(
          "block devices should REALLY NOT be used with --enable-split-hd. Please reconfigure with "
          "--disable-split-hd");
    if ((st.st_size % 512) != 0) zv_image_log()->panic("size of disk image must be multiple of 512 bytes");
    // With two files of 1048576 bytes the starts are 0 and 1048576.
    file_start[i] = total;
    file_length[i] = Bit64s(st.st_size);
    length[i].start(file_fd[i], name.c_str());
    total += st.st_size;
    // An empty name has no last character to raise, and increment_string() would panic on it.
    if (name.empty()) break;
    increment_string(name.data());
  }
  select_file(0);
  current_pos = 0;
  seek_done = 0;
  return 0;
}

void concat_image_t::select_file(int index) {
  current_file = index;
  current_fd = file_fd[index];
  current_start = file_start[index];
  // The end is inclusive.
  current_end = file_start[index] + file_length[index] - 1;
}

Bit64s concat_image_t::lseek(Bit64s offset, int whence) {
  if ((offset % 512) != 0) zv_image_log()->panic("lseek HD with offset not multiple of 512");
  zv_image_log()->ldebug("concat_image_t.lseek(%d)", whence);
  // Searches outwards from the selected file. In the example of two 1048576-byte files, offset
  // 1049088 selects index 1 with relative position 512. An offset past the last file changes no
  // selection and fails the range check below.
  if (offset < current_start) {
    for (int i = current_file - 1; i >= 0; i--) {
      if (file_start[i] <= offset) {
        select_file(i);
        zv_image_log()->ldebug("concat_image_t.lseek to earlier image, index=%d", i);
        break;
      }
    }
  } else if (offset > current_end) {
    for (int i = current_file + 1; i < file_count; i++) {
      if (file_start[i] + file_length[i] > offset) {
        select_file(i);
        break;
      }
    }
  }
  Bit64s relative = offset - current_start;
  if (relative < 0 || relative >= file_length[current_file]) {
    zv_image_log()->panic("concat_image_t.lseek to byte %ld failed", long(relative));
    return -1;
  }
  seek_done = 1;
  // The offset always counts from the start of the disk, whatever the whence value.
  (void)whence;
  off_t result = ::lseek(current_fd, off_t(relative), SEEK_SET);
  if (result < 0) return -1;
  // Recorded only after the host's seek worked. The returned position counts within the file, not
  // the disk.
  current_pos = relative;
  return Bit64s(result);
}

// With 512 bytes left in the file, a request for 1024 is cut to 512; at the end it becomes 0.
Bit32u concat_image_t::room_in_file(Bit32u count) const {
  Bit64s room = file_length[current_file] - current_pos;
  if (room <= 0) return 0;
  return Bit64s(count) > room ? Bit32u(room) : count;
}

Bit32s concat_image_t::read(void *buf, Bit32u count) {
  if (!seek_done) zv_image_log()->panic("no seek before read");
  Bit32u room = room_in_file(count);
  ssize_t n = ::read(current_fd, buf, room);
  if (n > 0) current_pos += Bit32s(n);
  // The request was already clamped to the recorded length, so a shorter result may mean that the
  // file was cut.
  if (n >= 0 && size_t(n) < room && !length[current_file].intact(current_fd)) return -1;
  return Bit32s(n);
}

Bit32s concat_image_t::write(const void *buf, Bit32u count) {
  zv_image_log()->ldebug("concat_image_t.write %ld bytes", long(count));
  if (!seek_done) zv_image_log()->panic("no seek before write");
  // A file that was cut would grow back with a hole where its data was.
  if (!length[current_file].intact(current_fd)) return -1;
  ssize_t n = ::write(current_fd, buf, room_in_file(count));
  if (n > 0) current_pos += Bit32s(n);
  return Bit32s(n);
}

void concat_image_t::close() {
  zv_image_log()->ldebug("concat_image_t.close");
  for (int i = 0; i < file_count; i++) {
    if (file_fd[i] >= 0) ::close(file_fd[i]);
    // Marking the slot makes a second close() harmless.
    file_fd[i] = -1;
  }
  current_fd = -1;
}
