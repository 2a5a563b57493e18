// Drawing of the Windows CE front end: text cells and graphics tiles go into an 800 x 600 off-screen
// bitmap at the guest's resolution; flush invalidates the changed area and the user-interface thread
// paints it, scaled down to 320 pixels wide when the guest screen is wider.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/devices.h"
#include "gui/win32.h"

// Keeps a guest-resolution picture in MemoryDC and tracks which part of the window it has
// outdated. Text goes from text_update through DrawBitmap as monochrome glyph blits, graphics
// tiles go from graphics_tile_update through one reused DIB section, and both paths widen
// updated_area, which flush turns into an invalid rectangle for zv_win32_paint.
// zv_win32_drawing_defaults has to run first, since it allocates the bitmap header and colour
// table that palette changes, text colours and tiles rely on. Drawing and painting hold draw_lock,
// because they run on different threads and share these globals.
HBITMAP MemoryBitmap = nullptr;
HDC MemoryDC = nullptr;
HGDIOBJ memory_dc_default = nullptr;
unsigned dimension_x = 640, dimension_y = 480, current_bpp = 8, stretched_x = 640, stretched_y = 480;
// Window pixels per guest pixel: 0.5 for a 640 pixel wide guest screen, 1.0 up to 320.
double stretch_factor = 1.0;
unsigned xChar = 8, yChar = 16, text_cols = 80, text_rows = 25;
BITMAPINFO *bitmap_info = nullptr;
RGBQUAD *cmap_index = nullptr;
// Monochrome glyphs, 9 x 32 pixels, indexed by character code. Cells smaller than that blit part
// of the bitmap.
HBITMAP vgafont[256];

namespace {

// Bytes of the text buffers that text_update may touch; cells beyond this bound are skipped.
const unsigned kTextSnapshotSize = 32768;
const Bit32u red_mask = 0xF800, green_mask = 0x07E0, blue_mask = 0x001F;

Bit8u h_panning = 0, v_panning = 0;
bool dimension_known = false;  // some screen size was handed over
unsigned prev_cursor_x = 0, prev_cursor_y = 0;
// In window pixels, already scaled, with right and bottom inclusive; flush converts them to
// exclusive edges.
RECT updated_area;
bool updated_area_valid = false;

// The one DIB section and drawing context that tiles pass through.
HBITMAP dib_section = nullptr;
void *dib_bits = nullptr;
HDC dib_dc = nullptr;
HGDIOBJ dib_dc_default = nullptr;  // the context's own bitmap, put back before the section goes

COLORREF GetColorRef(unsigned index) {
  const RGBQUAD &q = cmap_index[index & 0xFF];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// Maps a 4-bit text colour through the VGA's attribute controller palette to a colour table index.
// Without a VGA the number is used directly.
Bit8u palette_idx(unsigned index) {
  return zv_devices.vga_present() ? zv_devices.vga->get_actl_palette_idx(Bit8u(index)) : Bit8u(index);
}

// Takes an inclusive rectangle in guest pixels, scales it and merges it into updated_area. At
// factor 0.5, a cell covering x 8 to 15 becomes 4 to 7.
void updateUpdated(int x1, int y1, int x2, int y2) {
  x1 = int(x1 * stretch_factor);
  y1 = int(y1 * stretch_factor);
  x2 = int(x2 * stretch_factor);
  y2 = int(y2 * stretch_factor);
  if (!updated_area_valid) {
    updated_area = {x1, y1, x2, y2};
  } else {
    if (x1 < updated_area.left) updated_area.left = x1;
    if (y1 < updated_area.top) updated_area.top = y1;
    if (x2 > updated_area.right) updated_area.right = x2;
    if (y2 > updated_area.bottom) updated_area.bottom = y2;
  }
  updated_area_valid = true;
}

// Draws part of a glyph into MemoryDC; dc serves just to create the temporary context. Empty sizes
// return early, which lets callers pass a cell that panning has clipped away.
void DrawBitmap(HDC dc, HBITMAP glyph, int x, int y, int width, int height, int gx, int gy, DWORD rop,
                unsigned char attr) {
  if (glyph == nullptr || width <= 0 || height <= 0) return;
  HDC glyph_dc = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(glyph_dc, glyph);
  // A monochrome source blitted to a colour context paints its 0 bits in the text colour and its 1
  // bits in the background colour. The nibbles are therefore crossed: with attribute 0x1F the text
  // colour comes from 1 and the background colour, which fills the glyph's strokes, from 15.
  COLORREF old_text = SetTextColor(MemoryDC, GetColorRef(palette_idx(attr >> 4)));
  COLORREF old_bk = SetBkColor(MemoryDC, GetColorRef(palette_idx(attr & 0x0F)));
  BitBlt(MemoryDC, x, y, width, height, glyph_dc, gx, gy, rop);
  SetBkColor(MemoryDC, old_bk);
  SetTextColor(MemoryDC, old_text);
  SelectObject(glyph_dc, old);
  updateUpdated(x, y, x + width - 1, y + height - 1);
  DeleteDC(glyph_dc);
}

// Copies the tile into the DIB section and blits that to dc. The section takes its size and format
// from info when created, so later tiles must match them until the tile at (0, 0) creates it anew.
int MyStretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                    const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop) {
  if (dib_dc == nullptr) dib_dc = CreateCompatibleDC(dc);
  if (dib_section == nullptr || (x == 0 && y == 0)) {
    // Created again at the top-left tile, so DAC changes reach the colour table once per frame.
    if (dib_section != nullptr) {
      // A bitmap must not be deleted while it is selected into a context, so the context's own
      // bitmap goes back first.
      SelectObject(dib_dc, dib_dc_default);
      DeleteObject(dib_section);
    }
    dib_section = CreateDIBSection(dc, info, usage, &dib_bits, nullptr, 0);
    if (dib_section == nullptr) return 0;
    dib_dc_default = SelectObject(dib_dc, dib_section);
  }
  // DIB rows are padded to 4 bytes while the tile's rows are packed: a width of 10 gives a stride
  // of 12. Hence the copy row by row.
  int stride = (width + 3) & ~3;
  for (int row = 0; row < height; row++) {
    memcpy(static_cast<Bit8u *>(dib_bits) + row * stride, static_cast<const Bit8u *>(bits) + row * width,
           size_t(width));
  }
  StretchBlt(dc, x, y, width, height, dib_dc, sx, sy, swidth, sheight, rop);
  return 0;
}

}  // namespace

// Mirrors a byte by moving bit i to bit 7 - i, so 0x01 becomes 0x80 and 0xC0 becomes 0x03.
unsigned char reverse_bitorder(unsigned char b) {
  unsigned char r = 0;
  for (int i = 0; i < 8; i++) {
    if (b & (1 << i)) r |= Bit8u(0x80 >> i);
  }
  return r;
}

// Resets the drawing state and fills the 8-bit tile header. x_tilesize and y_tilesize must be set
// before the call. The header's memory is allocated once and reused on later calls, while the
// colour table returns to black.
void zv_win32_drawing_defaults(void) {
  dimension_x = 640, dimension_y = 480, current_bpp = 8;
  stretch_factor = 1.0, stretched_x = 640, stretched_y = 480;
  xChar = 8, yChar = 16, text_cols = 80, text_rows = 25;
  h_panning = v_panning = 0;
  dimension_known = false;
  prev_cursor_x = prev_cursor_y = 0;
  updated_area_valid = false;
  if (bitmap_info == nullptr) {
    bitmap_info = static_cast<BITMAPINFO *>(calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
  }
  BITMAPINFOHEADER &h = bitmap_info->bmiHeader;
  h.biSize = 40;
  h.biWidth = LONG(x_tilesize);
  // A negative height makes the DIB top-down, so the first row of a tile is its top row.
  h.biHeight = -LONG(y_tilesize);
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biSizeImage = x_tilesize * y_tilesize * 4;
  h.biXPelsPerMeter = 4500;
  h.biYPelsPerMeter = 4500;
  h.biClrUsed = 256;
  h.biClrImportant = 0;
  cmap_index = bitmap_info->bmiColors;
  memset(cmap_index, 0, 256 * sizeof(RGBQUAD));
}

// Builds the start font from the 8 x 16 table. CreateBitmap takes rows padded to 16 bits, so a 9
// pixel wide glyph uses two bytes per row; the second stays zero and leaves the ninth column
// blank. On failure, glyphs made so far stay in vgafont until zv_win32_release_drawing deletes
// them.
bool create_vga_font(void) {
  for (int c = 0; c < 256; c++) {
    unsigned char data[64] = {};
    // CreateBitmap treats the high bit as the leftmost pixel, so the table's bytes are mirrored.
    for (int r = 0; r < 16; r++) data[r * 2] = reverse_bitorder(zv_vgafont[c * 16 + r]);
    if (vgafont[c] != nullptr) DeleteObject(vgafont[c]);
    vgafont[c] = CreateBitmap(9, 32, 1, 1, data);
    if (vgafont[c] == nullptr) return false;
  }
  return true;
}

// Frees the GDI objects and the header, and nulls the pointers so that a second call does no harm.
// It takes no lock itself, so the caller has to keep drawing out meanwhile.
void zv_win32_release_drawing(void) {
  if (dib_dc != nullptr) {
    if (dib_dc_default != nullptr) SelectObject(dib_dc, dib_dc_default);
    DeleteDC(dib_dc);
    dib_dc = nullptr;
  }
  if (dib_section != nullptr) DeleteObject(dib_section);
  dib_section = nullptr;
  if (MemoryDC != nullptr) {
    if (memory_dc_default != nullptr) SelectObject(MemoryDC, memory_dc_default);
    DeleteDC(MemoryDC);
  }
  memory_dc_default = nullptr;
  MemoryDC = nullptr;
  if (MemoryBitmap != nullptr) DeleteObject(MemoryBitmap);
  MemoryBitmap = nullptr;
  free(bitmap_info);
  bitmap_info = nullptr;
  // Pointed into bitmap_info; null makes palette_change ignore further calls.
  cmap_index = nullptr;
  for (HBITMAP &glyph : vgafont) {
    if (glyph != nullptr) DeleteObject(glyph);
    glyph = nullptr;
  }
}

// Recreates the glyphs flagged as changed from the guest's font, 32 bytes per character.
// text_update calls it under draw_lock and then redraws the screen, since cells with unchanged
// text may look different.
void zv_win32_rebuild_glyphs(zv_win32_gui_c *gui, bool line_graphics) {
  for (unsigned c = 0; c < 256; c++) {
    if (!gui->glyph_changed[c]) continue;
    unsigned char data[64];
    for (unsigned r = 0; r < 32; r++) {
      Bit8u font_byte = gui->text_charmap[c * 32 + r];
      data[r * 2] = font_byte;
      // In line graphics mode, characters 0xC0 to 0xDF repeat their eighth column in the ninth, so
      // that horizontal lines join between cells. The shift moves bit 0 to bit 7 of the second
      // byte: 0xFF gives 0x80, 0x18 gives 0.
      data[r * 2 + 1] = (line_graphics && c >= 0xC0 && c <= 0xDF) ? Bit8u(font_byte << 7) : 0;
    }
    if (vgafont[c] != nullptr) DeleteObject(vgafont[c]);
    vgafont[c] = CreateBitmap(9, 32, 1, 1, data);
    gui->glyph_changed[c] = false;
  }
  gui->text_charmap_changed = false;
}

void zv_win32_gui_c::dimension_update(unsigned x, unsigned y, unsigned fheight, unsigned fwidth, unsigned bpp) {
  // Comes before the early return, so a font change at the same screen size still updates the
  // grid. 720 x 400 with a 9 x 16 font gives 80 x 25 cells; a zero font size keeps the previous
  // grid.
  if (fheight > 0 && fwidth > 0) {
    text_cols = x / fwidth;
    text_rows = y / fheight;
    xChar = fwidth;
    yChar = fheight;
  }
  // The first screen size always takes this path: the start values (640 x 480 unscaled) would
  // otherwise leave a first 640 x 480 screen unscaled.
  if (dimension_known && x == dimension_x && y == dimension_y && bpp == current_bpp) return;
  dimension_known = true;
  current_bpp = bpp;
  stretch_factor = 1.0;
  dimension_x = stretched_x = x;
  dimension_y = stretched_y = y;
  if (x > 320) {
    // For 720 x 400 the factor is about 0.444 and the height 177, rounded down.
    stretch_factor = 320.0 / x;
    stretched_x = 320;
    stretched_y = unsigned(y * stretch_factor);
  }
  if (bitmap_info != nullptr) {
    // 15 bpp is stored as 16 bits with BI_RGB, which means 5-5-5. 16 bpp is 5-6-5 and needs
    // explicit masks, which occupy the memory of the first three colour table entries.
    bitmap_info->bmiHeader.biBitCount = WORD(bpp == 15 ? 16 : bpp);
    if (bpp == 16) {
      bitmap_info->bmiHeader.biCompression = BI_BITFIELDS;
      DWORD *masks = reinterpret_cast<DWORD *>(bitmap_info->bmiColors);
      masks[0] = red_mask;
      masks[1] = green_mask;
      masks[2] = blue_mask;
    } else {
      bitmap_info->bmiHeader.biCompression = BI_RGB;
    }
  }
  zv_win32_resize_windows();
  info("dimension update x=%d y=%d fontheight=%d fontwidth=%d bpp=%d", int(x), int(y), int(fheight),
       int(fwidth), int(bpp));
}

// Stores the colour without redrawing. Text picks it up when a cell is next drawn, tiles when the
// DIB section is next created.
bool zv_win32_gui_c::palette_change(unsigned index, unsigned red, unsigned green, unsigned blue) {
  if (cmap_index == nullptr || index > 255) return true;
  cmap_index[index].rgbRed = Bit8u(red);
  cmap_index[index].rgbGreen = Bit8u(green);
  cmap_index[index].rgbBlue = Bit8u(blue);
  return true;
}

// Redraws the cells that differ between the two buffers, and writes to old_text to force the
// cursor cells through that comparison. Returning before the window is ready leaves the font
// change flags set for a later call.
void zv_win32_gui_c::text_update(Bit8u *old_text, Bit8u *new_text, unsigned long cursor_x,
                                 unsigned long cursor_y, zv_vga_tminfo_t tm_info, unsigned) {
  if (!stInfo.ui_ready) return;
  EnterCriticalSection(&stInfo.draw_lock);
  bool redraw_all = false;
  if (text_charmap_changed) {
    zv_win32_rebuild_glyphs(this, tm_info.line_graphics != 0);
    redraw_all = true;
  }
  HWND sim = stInfo.sim_window;
  HDC dc = GetDC(sim);
  if (dc == nullptr) {
    printf("ERROR!!! Unable to get DC\n");
    fflush(stdout);
  }
  if (tm_info.h_panning != h_panning || tm_info.v_panning != v_panning) {
    h_panning = tm_info.h_panning;
    v_panning = tm_info.v_panning;
    redraw_all = true;
  }
  const unsigned line_offset = tm_info.line_offset;
  // Erase the old cursor: make its cell differ.
  if (prev_cursor_y < text_rows && prev_cursor_x < text_cols) {
    unsigned i = line_offset * prev_cursor_y + 2 * prev_cursor_x;
    // The complement can't equal the new character, so the cell is redrawn even if its text stayed
    // the same.
    if (i < kTextSnapshotSize) old_text[i] = Bit8u(~new_text[i]);
  }
  // Means no visible cursor: cell indexes stay below kTextSnapshotSize, so none can match it.
  unsigned cursor_index = 0xFFFF;
  if (tm_info.cursor_start <= tm_info.cursor_end && tm_info.cursor_start < yChar && cursor_y < text_rows &&
      cursor_x < text_cols) {
    cursor_index = unsigned(line_offset * cursor_y + 2 * cursor_x);
    if (cursor_index < kTextSnapshotSize) old_text[cursor_index] = Bit8u(~new_text[cursor_index]);
  }
  unsigned rows = text_rows + (v_panning ? 1 : 0);
  unsigned cols = text_cols + (h_panning ? 1 : 0);
  for (unsigned y = 0; y < rows; y++) {
    int top, height, glyph_row;
    if (v_panning == 0) {
      top = int(y * yChar), height = int(yChar), glyph_row = 0;
    } else if (y == 0) {
      top = 0, height = int(yChar) - v_panning, glyph_row = v_panning;
    } else {
      top = int(y * yChar) - v_panning;
      height = y == rows - 1 ? v_panning : int(yChar);
      glyph_row = 0;
    }
    for (unsigned i = 0; i < cols; i++) {
      unsigned index = y * line_offset + 2 * i;
      if (index + 1 >= kTextSnapshotSize) continue;
      int left, width, glyph_col;
      if (h_panning == 0) {
        left = int(i * xChar), width = int(xChar), glyph_col = 0;
      } else if (i == 0) {
        left = 0, width = int(xChar) - h_panning, glyph_col = h_panning;
      } else {
        left = int(i * xChar) - h_panning;
        width = i == cols - 1 ? h_panning : int(xChar);
        glyph_col = 0;
      }
      Bit8u ch = new_text[index], attr = new_text[index + 1];
      if (!redraw_all && ch == old_text[index] && attr == old_text[index + 1]) continue;
      DrawBitmap(dc, vgafont[ch], left, top, width, height, glyph_col, glyph_row, SRCCOPY, attr);
      if (index != cursor_index) continue;
      // Swaps foreground and background for the cursor, drawn over the finished cell: 0x1F becomes
      // 0xF1.
      Bit8u inverse = Bit8u((attr >> 4) | (attr << 4));
      int ctop, cheight, crow;
      if (glyph_row == 0) {
        ctop = top + tm_info.cursor_start;
        cheight = tm_info.cursor_end - tm_info.cursor_start + 1;
        crow = tm_info.cursor_start;
      } else if (v_panning > tm_info.cursor_start) {
        ctop = top;
        cheight = tm_info.cursor_end - v_panning + 1;
        crow = v_panning;
      } else {
        ctop = top + tm_info.cursor_start - v_panning;
        cheight = tm_info.cursor_end - tm_info.cursor_start + 1;
        crow = tm_info.cursor_start;
      }
      if (cheight > 0) DrawBitmap(dc, vgafont[ch], left, ctop, width, cheight, glyph_col, crow, SRCCOPY, inverse);
    }
  }
  prev_cursor_x = unsigned(cursor_x);
  prev_cursor_y = unsigned(cursor_y);
  if (dc != nullptr) ReleaseDC(sim, dc);
  LeaveCriticalSection(&stInfo.draw_lock);
}

void zv_win32_gui_c::graphics_tile_update(Bit8u *tile, unsigned x, unsigned y) {
  // Before the window exists there is nothing to draw into; the redraw requested when it becomes
  // ready brings these tiles again.
  if (!stInfo.ui_ready) return;
  EnterCriticalSection(&stInfo.draw_lock);
  MyStretchDIBits(MemoryDC, int(x), int(y), int(x_tilesize), int(y_tilesize), 0, 0, int(x_tilesize),
                  int(y_tilesize), tile, bitmap_info, DIB_RGB_COLORS, SRCCOPY);
  updateUpdated(int(x), int(y), int(x + x_tilesize - 1), int(y + y_tilesize - 1));
  LeaveCriticalSection(&stInfo.draw_lock);
}

void zv_win32_gui_c::clear_screen(void) {
  if (!stInfo.ui_ready) return;
  EnterCriticalSection(&stInfo.draw_lock);
  PatBlt(MemoryDC, 0, 0, int(dimension_x), int(dimension_y), BLACKNESS);
  updateUpdated(0, 0, int(dimension_x) - 1, int(dimension_y) - 1);
  LeaveCriticalSection(&stInfo.draw_lock);
}

void zv_win32_gui_c::flush(void) {
  if (!stInfo.ui_ready) return;
  EnterCriticalSection(&stInfo.draw_lock);
  if (updated_area_valid) {
    RECT r = updated_area;
    // InvalidateRect excludes the right and bottom edges, so the inclusive ones move out by one.
    r.right++;
    r.bottom++;
    InvalidateRect(stInfo.sim_window, &r, FALSE);
    updated_area_valid = false;
  }
  LeaveCriticalSection(&stInfo.draw_lock);
}

// Repaints the invalid part of the window from the off-screen bitmap. BeginPaint and EndPaint run
// even without a bitmap, since they validate the window; otherwise paint messages would keep
// coming.
void zv_win32_paint(HWND hwnd) {
  EnterCriticalSection(&stInfo.draw_lock);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc != nullptr && MemoryBitmap != nullptr) {
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, MemoryBitmap);
    int left = ps.rcPaint.left, top = ps.rcPaint.top;
    int width = ps.rcPaint.right - left + 1, height = ps.rcPaint.bottom - top + 1;
    if (stretch_factor == 1.0) {
      BitBlt(dc, left, top, width, height, src, left, top, SRCCOPY);
    } else {
      // Window coordinates are divided by the factor to find the guest pixels: at 0.5, window x 4
      // reads from guest x 8.
      StretchBlt(dc, left, top, width, height, src, int(left / stretch_factor), int(top / stretch_factor),
                 int(width / stretch_factor), int(height / stretch_factor), SRCCOPY);
    }
    SelectObject(src, old);
    DeleteDC(src);
  }
  EndPaint(hwnd, &ps);
  LeaveCriticalSection(&stInfo.draw_lock);
}
