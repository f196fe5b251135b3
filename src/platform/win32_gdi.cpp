// Win32 stand-in on cairo and Pango: painting calls, bitmap resources, and the measure of
// a dialog font.
#include "platform/win32_gdi.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32_dialog_internal.h"

namespace kiln {

namespace {

// A bitmap: its pixels as a cairo image, and the depth it was stored with. The window
// stand-in has GDI objects of its own (stock brushes) behind HGDIOBJ; bitmaps are a
// separate kind, handed out and taken back only here.
struct BitmapRecord {
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0, bits_per_pixel = 0;
  int selected = 0;  // how many device contexts hold it
};

HGDIOBJ to_handle(BitmapRecord* bitmap) { return reinterpret_cast<HGDIOBJ>(bitmap); }

// A device context: a paint context draws on target, a memory context on its bitmap.
struct GdiContext {
  bool memory = false;
  cairo_t* target = nullptr;  // paint context: what it draws on (null: drawing goes nowhere)
  bool owns_target = false;
  BitmapRecord* bitmap = nullptr;  // memory context: the selected bitmap
};

std::vector<GdiContext*> live_contexts;
std::vector<BitmapRecord*> live_bitmaps;

// What a new memory context holds: one white pixel, never deleted.
BitmapRecord* stock_bitmap() {
  static BitmapRecord* stock = [] {
    auto* record = new BitmapRecord;
    record->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(record->surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    record->width = record->height = 1;
    record->bits_per_pixel = 1;
    return record;
  }();
  return stock;
}

GdiContext* context_of(HDC handle) {
  auto* context = reinterpret_cast<GdiContext*>(handle);
  return std::find(live_contexts.begin(), live_contexts.end(), context) != live_contexts.end()
             ? context
             : nullptr;
}

BitmapRecord* bitmap_of(const void* handle) {
  auto* bitmap = static_cast<BitmapRecord*>(const_cast<void*>(handle));
  if (bitmap && bitmap == stock_bitmap()) return bitmap;
  return std::find(live_bitmaps.begin(), live_bitmaps.end(), bitmap) != live_bitmaps.end()
             ? bitmap
             : nullptr;
}

HDC new_context(GdiContext* context) {
  live_contexts.push_back(context);
  return reinterpret_cast<HDC>(context);
}

void free_context(GdiContext* context) {
  live_contexts.erase(std::find(live_contexts.begin(), live_contexts.end(), context));
  if (context->bitmap) context->bitmap->selected--;
  if (context->owns_target) cairo_destroy(context->target);
  delete context;
}

// The image a context's pixels are in, or null where they cannot be read or drawn on.
cairo_surface_t* image_of(GdiContext* context) {
  if (context->memory) return context->bitmap ? context->bitmap->surface : nullptr;
  if (!context->target) return nullptr;
  cairo_surface_t* surface = cairo_get_target(context->target);
  return cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE ? surface : nullptr;
}

std::uint32_t read_u32(const BYTE* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
std::uint16_t read_u16(const BYTE* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// Reads an uncompressed 24-bit DIB into a new bitmap; null for anything else, or when the
// rows it announces are not all there.
BitmapRecord* read_dib(const BYTE* dib, std::size_t size) {
  const std::size_t INFO_HEADER_SIZE = 40;
  if (!dib || size < INFO_HEADER_SIZE) return nullptr;
  std::uint32_t header_size = read_u32(dib);
  auto width = static_cast<std::int32_t>(read_u32(dib + 4));
  auto height = static_cast<std::int32_t>(read_u32(dib + 8));
  std::uint16_t planes = read_u16(dib + 12);
  std::uint16_t bits = read_u16(dib + 14);
  std::uint32_t compression = read_u32(dib + 16);
  if (header_size < INFO_HEADER_SIZE || header_size > size || planes != 1 || bits != 24 ||
      compression != 0 || width <= 0 || width > 16384 || height == 0 || height < -16384 ||
      height > 16384)
    return nullptr;
  bool bottom_up = height > 0;
  int rows = bottom_up ? height : -height;
  std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
  if ((size - header_size) / stride < static_cast<std::size_t>(rows)) return nullptr;

  auto* bitmap = new BitmapRecord;
  bitmap->width = width;
  bitmap->height = rows;
  bitmap->bits_per_pixel = bits;
  bitmap->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows);
  BYTE* pixels = cairo_image_surface_get_data(bitmap->surface);
  int pitch = cairo_image_surface_get_stride(bitmap->surface);
  for (int y = 0; y < rows; y++) {
    const BYTE* in = dib + header_size + stride * static_cast<std::size_t>(bottom_up ? rows - 1 - y : y);
    auto* out = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(pitch) * y);
    for (int x = 0; x < width; x++, in += 3)
      out[x] = (static_cast<std::uint32_t>(in[2]) << 16) | (in[1] << 8) | in[0];
  }
  cairo_surface_mark_dirty(bitmap->surface);
  return bitmap;
}

}  // namespace

const char* substitute_font_face(const char* face) {
  // Faces of the original platform that are not installed here, and the installed face
  // with the nearest measure (the same dialog base units at the same size).
  static const struct {
    const char* face;
    const char* substitute;
  } SUBSTITUTES[] = {
      {"MS Sans Serif", "DejaVu Sans Condensed"},
      {"MS Shell Dlg", "DejaVu Sans Condensed"},
      {"System", "DejaVu Sans"},
  };
  for (const auto& row : SUBSTITUTES)
    if (face && g_ascii_strcasecmp(face, row.face) == 0) return row.substitute;
  return face ? face : "Sans";
}

bool dialog_font_base_units(const char* face, int points, int* base_x, int* base_y) {
  PangoFontMap* font_map = pango_cairo_font_map_get_default();
  if (!font_map) return false;
  PangoContext* context = pango_font_map_create_context(font_map);
  // Points are measured on a 96 dpi screen, as the dialog's widgets are drawn.
  pango_cairo_context_set_resolution(context, 96.0);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, substitute_font_face(face));
  pango_font_description_set_size(font, points * PANGO_SCALE);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  // The average width is that of the 52 letters, rounded; the height is the line's.
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  pango_font_description_free(font);
  g_object_unref(context);
  if (logical.width <= 0 || logical.height <= 0) return false;
  *base_x = (logical.width / 26 + 1) / 2;
  *base_y = logical.height;
  return true;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  DialogWindow* dialog = from_hwnd(window);
  if (!dialog || dialog->kind != ControlKind::dialog || !paint) return nullptr;
  auto* context = new GdiContext;
  if (dialog->paint_target) {
    context->target = dialog->paint_target;
  } else if (dialog->client) {
    context->target = cairo_create(dialog->client);
    context->owns_target = true;
  }
  *paint = PAINTSTRUCT{};
  paint->hdc = new_context(context);
  if (context->target) {
    double x1, y1, x2, y2;
    cairo_clip_extents(context->target, &x1, &y1, &x2, &y2);
    paint->rcPaint = RECT{static_cast<LONG>(x1), static_cast<LONG>(y1), static_cast<LONG>(x2),
                          static_cast<LONG>(y2)};
  }
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  GdiContext* context = paint ? context_of(paint->hdc) : nullptr;
  if (!context || context->memory) return FALSE;
  free_context(context);
  return TRUE;
}

HDC CreateCompatibleDC(HDC) {
  auto* context = new GdiContext;
  context->memory = true;
  context->bitmap = stock_bitmap();
  context->bitmap->selected++;
  return new_context(context);
}

BOOL DeleteDC(HDC handle) {
  GdiContext* context = context_of(handle);
  if (!context || !context->memory) return FALSE;
  free_context(context);
  return TRUE;
}

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name) {
  auto number = reinterpret_cast<std::uintptr_t>(name);
  if (number > 0xFFFF) return nullptr;
  if (dialog_call_fails(DialogCall::load_bitmap, static_cast<int>(number))) return nullptr;
  const BitmapResource* resource = find_bitmap_resource(static_cast<WORD>(number));
  BitmapRecord* bitmap = resource ? read_dib(resource->dib, resource->size) : nullptr;
  if (bitmap) live_bitmaps.push_back(bitmap);
  return to_handle(bitmap);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  GdiContext* context = context_of(handle);
  BitmapRecord* bitmap = bitmap_of(object);
  if (!context || !context->memory || !bitmap) return nullptr;
  BitmapRecord* previous = context->bitmap;
  previous->selected--;
  bitmap->selected++;
  context->bitmap = bitmap;
  return to_handle(previous);
}

int GetObjectA(HANDLE object, int size, void* out) {
  if (dialog_call_fails(DialogCall::get_object, 0)) return 0;
  BitmapRecord* bitmap = bitmap_of(object);
  if (!bitmap) return 0;
  if (!out) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP description{};
  description.bmWidth = bitmap->width;
  description.bmHeight = bitmap->height;
  // Rows of a device bitmap are padded to whole 16-bit words.
  description.bmWidthBytes = (bitmap->width * bitmap->bits_per_pixel + 15) / 16 * 2;
  description.bmPlanes = 1;
  description.bmBitsPixel = static_cast<WORD>(bitmap->bits_per_pixel);
  std::memcpy(out, &description, sizeof description);
  return sizeof(BITMAP);
}

BOOL DeleteObject(HGDIOBJ object) {
  BitmapRecord* bitmap = bitmap_of(object);
  if (!bitmap || bitmap == stock_bitmap() || bitmap->selected > 0) return FALSE;
  live_bitmaps.erase(std::find(live_bitmaps.begin(), live_bitmaps.end(), bitmap));
  cairo_surface_destroy(bitmap->surface);
  delete bitmap;
  return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x,
            int source_y, DWORD operation) {
  if (dialog_call_fails(DialogCall::bit_blt, 0)) return FALSE;
  GdiContext* to = context_of(dest);
  GdiContext* from = context_of(source);
  if (!to || !from || operation != SRCCOPY) return FALSE;
  cairo_surface_t* pixels = image_of(from);
  if (!pixels) return FALSE;

  // Only the part of the rectangle that lies inside the source is copied.
  int source_width = cairo_image_surface_get_width(pixels);
  int source_height = cairo_image_surface_get_height(pixels);
  int left = std::max(source_x, 0), top = std::max(source_y, 0);
  int right = std::min(source_x + width, source_width);
  int bottom = std::min(source_y + height, source_height);
  if (right <= left || bottom <= top) return TRUE;

  cairo_t* cr = nullptr;
  if (to->memory) {
    if (to->bitmap == stock_bitmap()) return FALSE;
    cr = cairo_create(to->bitmap->surface);
  } else if (to->target) {
    cr = to->target;
    cairo_save(cr);
  } else {
    return TRUE;  // a window that is not being painted: nothing to draw on, as with an empty update area
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, pixels, x - source_x, y - source_y);
  cairo_rectangle(cr, x + (left - source_x), y + (top - source_y), right - left, bottom - top);
  cairo_fill(cr);
  if (to->memory)
    cairo_destroy(cr);
  else
    cairo_restore(cr);
  return TRUE;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  GdiContext* context = context_of(handle);
  cairo_surface_t* surface = context ? image_of(context) : nullptr;
  if (!surface) return CLR_INVALID;
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface))
    return CLR_INVALID;
  cairo_surface_flush(surface);
  const BYTE* row = cairo_image_surface_get_data(surface) +
                    static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * y;
  std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
  return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8),
             static_cast<BYTE>(pixel));
}

}  // namespace kiln
