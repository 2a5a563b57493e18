#include "devices/images/sparse_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const Bit32u kMagic = 0x02468ACE;
const Bit32u kVersion = 1;

logfunctions *hd_log() { return zv_image_log(); }

}  // namespace

void sparse_image_t::panic(const char *text) {
  char message[1024];
  if (text)
    snprintf(message, sizeof message, "error with sparse disk image %s - %s", path.c_str(), text);
  else
    snprintf(message, sizeof message, "error with sparse disk image %s", path.c_str());
  hd_log()->panic("%s", message);
}

void sparse_image_t::host_error_panic() { panic(strerror(errno)); }

int sparse_image_t::fail_open() {
  close();
  return -1;
}

int sparse_image_t::open(const char *image_path) {
  path = image_path ? image_path : "";
  hd_log()->ldebug("sparse_image_t.open");
  fd = zv_open_image_file(path.c_str(), O_RDWR, file_lock);
  if (fd < 0) return -1;
  hd_log()->ldebug("sparse_image: open image %s", path.c_str());
  // The file's length bounds every size the header may claim, so it is known before the header.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    panic("fstat() returns error!");
    return fail_open();
  }
  file_size = Bit64u(st.st_size);
  length.start(fd, path.c_str());
  if (read_header() < 0) return fail_open();
  if ((file_size % pagesize) != 0) panic("size of sparse disk image is not multiple of page size");
  file_position = 0;
  if (::lseek(fd, 0, SEEK_SET) != 0) panic("error while seeking to start of file");
  lseek(0, SEEK_SET);

  std::string parent_name = path;
  char last = char(increment_string(parent_name.data(), -1));
  struct stat parent_st;
  if (isdigit(Bit8u(last)) && ::stat(parent_name.c_str(), &parent_st) == 0) {
    parent = std::make_unique<sparse_image_t>();
    parent->file_lock = zv_image_lock::shared;  // only ever read
    int result = parent->open(parent_name.c_str());
    if (result < 0) {
      parent.reset();
      close();
      return result;
    }
    if (parent->pagesize != pagesize || parent->disk_size != disk_size) {
      // Reads through a parent of another shape would take the wrong bytes for a page.
      panic("child drive image does not have same page count/page size configuration");
      return fail_open();
    }
  }
  return 0;
}

int sparse_image_t::read_header() {
  ssize_t got = zv_pread_some(fd, header, HEADER_SIZE, 0);
  if (got < 0) {
    host_error_panic();
    return -1;
  }
  if (got != HEADER_SIZE) {
    panic("could not read entire header");
    return -1;
  }
  if (zv_get_le32(header) != kMagic) {
    panic("failed header magic check");
    return -1;
  }
  if (zv_get_le32(header + 4) != kVersion) {
    panic("unknown version in header");
    return -1;
  }
  pagesize = zv_get_le32(header + 8);
  Bit32u pages = zv_get_le32(header + 12);
  page_shift = 0;
  while (page_shift < 31 && (Bit32u(2) << page_shift) <= pagesize) page_shift++;
  if (pagesize == 0 || pagesize != (Bit32u(1) << page_shift)) {
    panic("failed block size header check");
    return -1;
  }
  page_mask = pagesize - 1;
  disk_size = Bit64u(pagesize) * pages;
  Bit64u table_end = HEADER_SIZE + Bit64u(pages) * 4;
  Bit64u offset = (table_end + page_mask) & ~Bit64u(page_mask);
  // The page table is only allocated when the file holds it.
  if (table_end > file_size) {
    panic("could not read entire block table");
    return -1;
  }
  if (offset > file_size) {
    panic("file is shorter than its data offset");
    return -1;
  }
  data_offset = offset;
  std::vector<Bit8u> raw;
  try {
    page_table.assign(pages, SPARSE_PAGE_NOT_ALLOCATED);
    raw.resize(size_t(pages) * 4);
  } catch (const std::bad_alloc &) {
    panic("could not allocate memory for sparse disk block table");
    return -1;
  }
  got = zv_pread_some(fd, raw.data(), raw.size(), HEADER_SIZE);
  if (got < 0) {
    host_error_panic();
    return -1;
  }
  if (size_t(got) != raw.size()) {
    panic("could not read entire block table");
    return -1;
  }
  // Every entry must name a page inside the file, and no page may serve two virtual pages. The
  // check sorts the entries, so its memory follows the table, not the (possibly sparse) file length.
  Bit64u physical_pages = (file_size - data_offset) >> page_shift;
  std::vector<Bit32u> named;
  for (Bit32u i = 0; i < pages; i++) {
    Bit32u entry = zv_get_le32(&raw[size_t(i) * 4]);
    page_table[i] = entry;
    if (entry == SPARSE_PAGE_NOT_ALLOCATED) continue;
    if (entry >= physical_pages) {
      panic("block table entry out of range or used twice");
      return -1;
    }
    named.push_back(entry);
  }
  std::sort(named.begin(), named.end());
  if (std::adjacent_find(named.begin(), named.end()) != named.end()) {
    panic("block table entry out of range or used twice");
    return -1;
  }
  return 0;
}

void sparse_image_t::set_virtual_page(Bit32u page) {
  position_page_index = page;
  position_physical_page = page < page_count() ? page_table[page] : SPARSE_PAGE_NOT_ALLOCATED;
}

void sparse_image_t::advance_position(Bit32u piece) {
  position_page_offset += piece;
  if (position_page_offset == pagesize) {
    position_page_offset = 0;
    set_virtual_page(position_page_index + 1);
  }
  ZV_IMAGE_ASSERT(position_page_offset < pagesize);
}

Bit64s sparse_image_t::lseek(Bit64s offset, int whence) {
  if ((offset % 512) != 0) hd_log()->panic("lseek HD with offset not multiple of 512");
  if (whence != SEEK_SET) hd_log()->panic("lseek HD with whence not SEEK_SET");
  hd_log()->ldebug("sparse_image_t.lseek(%d)", whence);
  if (offset < 0 || Bit64u(offset) > disk_size) {
    hd_log()->panic("sparse_image_t.lseek to byte %lld failed", (long long)offset);
    return -1;
  }
  set_virtual_page(Bit32u(Bit64u(offset) >> page_shift));
  position_page_offset = Bit32u(offset) & page_mask;
  return 0;
}

Bit32s sparse_image_t::read_page_fragment(Bit32u page, Bit32u offset, Bit32u size, void *buf) {
  for (sparse_image_t *image = this; image; image = image->parent.get()) {
    if (page != image->position_page_index) image->set_virtual_page(page);
    image->position_page_offset = offset;
    if (image->position_physical_page == SPARSE_PAGE_NOT_ALLOCATED) continue;
    Bit64u at = image->data_offset + (Bit64u(image->position_physical_page) << image->page_shift) + offset;
    ssize_t got = zv_pread_some(image->fd, buf, size, off_t(at));
    if (got < 0) {
      image->host_error_panic();
      return -1;
    }
    if (Bit32u(got) != size) {
      if (image->length.intact(image->fd)) image->panic("could not read block contents from file");
      return -1;
    }
    image->file_position = at + size;
    return Bit32s(size);
  }
  memset(buf, 0, size);
  return Bit32s(size);
}

Bit32s sparse_image_t::read(void *buf, Bit32u count) {
  Bit8u *out = static_cast<Bit8u *>(buf);
  Bit32u total = 0;
  // A transfer ends at the disk's end: there is nothing beyond it to read.
  while (count > 0 && position_page_index < page_count()) {
    Bit32u piece = pagesize - position_page_offset;
    if (piece > count) piece = count;
    ZV_IMAGE_ASSERT(piece != 0);
    Bit32s got = read_page_fragment(position_page_index, position_page_offset, piece, out);
    if (got < 0) return -1;
    ZV_IMAGE_ASSERT(Bit32u(got) == piece);
    out += piece;
    total += piece;
    count -= piece;
    advance_position(piece);
  }
  return Bit32s(total);
}

bool sparse_image_t::write_table_entries(Bit32u first, Bit32u last) {
  std::vector<Bit8u> raw(size_t(last - first + 1) * 4);
  for (Bit32u i = first; i <= last; i++) zv_put_le32(&raw[size_t(i - first) * 4], page_table[i]);
  Bit64u at = HEADER_SIZE + Bit64u(first) * 4;
  errno = 0;
  if (!zv_pwrite_all(fd, raw.data(), raw.size(), off_t(at))) {
    if (errno)
      host_error_panic();
    else
      panic("could not write entire updated block header");
    return false;
  }
  file_position = at + raw.size();
  return true;
}

Bit32s sparse_image_t::write(const void *buf, Bit32u count) {
  const Bit8u *in = static_cast<const Bit8u *>(buf);
  Bit32u total = 0;
  Bit32u first_page = position_page_index;
  bool pending = false;
  Bit32u last_pending = 0;
  std::vector<Bit32u> allocated;  // virtual pages given a new page by this write
  // A file that was cut would take new pages in place of the lost ones and grow back over holes.
  if (!length.intact(fd)) return -1;
  bool failed = false;
  // A write ends at the disk's end: there is no page-table entry beyond it.
  while (count > 0 && position_page_index < page_count()) {
    Bit32u piece = pagesize - position_page_offset;
    if (piece > count) piece = count;
    ZV_IMAGE_ASSERT(piece != 0);
    if (position_physical_page == SPARSE_PAGE_NOT_ALLOCATED) {
      Bit64u data_size = file_size - data_offset;
      ZV_IMAGE_ASSERT((data_size % pagesize) == 0);
      Bit64u new_page = data_size / pagesize;
      Bit64u page_at = data_offset + new_page * pagesize;
      // Page numbers are 32-bit in the table, and the all-ones number means "not here".
      if (new_page >= SPARSE_PAGE_NOT_ALLOCATED) {
        panic("image file has no page number left");
        failed = true;
        break;
      }
      errno = 0;
      bool ok;
      if (parent) {
        const Bit8u *content = in;
        std::vector<Bit8u> merged;
        if (piece != pagesize) {
          try {
            merged.resize(pagesize);
          } catch (const std::bad_alloc &) {
            panic("Cannot allocate sufficient memory for page-merge in write");
            failed = true;
            break;
          }
          if (parent->read_page_fragment(position_page_index, 0, pagesize, merged.data()) < 0) {
            failed = true;
            break;
          }
          memcpy(merged.data() + position_page_offset, in, piece);
          content = merged.data();
        }
        ok = zv_pwrite_all(fd, content, pagesize, off_t(page_at));
        if (!ok && !errno) panic("failed to write entire merged page to disk");
      } else {
        static const Bit8u zeros[4] = {0, 0, 0, 0};
        ok = zv_pwrite_all(fd, zeros, 4, off_t(page_at + pagesize - 4));
        if (!ok && !errno) panic("failed to write entire blank page to disk");
      }
      if (!ok) {
        if (errno) host_error_panic();
        // A page written only in part would leave the file no whole number of pages.
        if (ftruncate(fd, off_t(file_size)) != 0) host_error_panic();
        failed = true;
        break;
      }
      allocated.push_back(position_page_index);
      page_table[position_page_index] = Bit32u(new_page);
      position_physical_page = Bit32u(new_page);
      file_size = page_at + pagesize;
      length.grew_to(file_size);
      file_position = file_size;
      pending = true;
      last_pending = position_page_index;
      ZV_IMAGE_ASSERT(position_physical_page != SPARSE_PAGE_NOT_ALLOCATED);
    }
    Bit64u at = data_offset + (Bit64u(position_physical_page) << page_shift) + position_page_offset;
    errno = 0;
    if (!zv_pwrite_all(fd, in, piece, off_t(at))) {
      if (errno)
        host_error_panic();
      else
        panic("could not write block contents to file");
      failed = true;
      break;
    }
    file_position = at + piece;
    in += piece;
    total += piece;
    count -= piece;
    advance_position(piece);
  }
  // The pages allocated so far exist in the file; their entries follow even after a failure, so the
  // table never points at pages that are not there and never loses pages that are.
  if (pending && !write_table_entries(first_page, last_pending)) {
    // The file's table does not name the new pages: they are left unused in the file, and the
    // pages are forgotten here too, so no later write to them is taken without an entry.
    for (Bit32u page : allocated) page_table[page] = SPARSE_PAGE_NOT_ALLOCATED;
    set_virtual_page(position_page_index);
    failed = true;
  }
  return failed ? -1 : Bit32s(total);
}

void sparse_image_t::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  page_table.clear();
  page_table.shrink_to_fit();
  if (parent) parent->close();
  parent.reset();
  path.clear();
}
