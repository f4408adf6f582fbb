// The application's window on the test's X display: finding it by title, and writing its
// pixels to a PNG file. Used from one test thread.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace karvelo::testing {

// Windows of the application come and go while the test walks the tree; a request about one
// that is already gone fails with BadWindow, which Xlib's default handler turns into exit().
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The top-level window titled `title`, or 0.
inline Window find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    XFree(children);
  }
  return found;
}

// Writes the window's pixels as a PNG and answers how many distinct colours it holds.
inline std::size_t screenshot(Display* display, Window window, int width, int height,
                              const std::filesystem::path& file) {
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::vector<guchar> rgb(static_cast<std::size_t>(width) * height * 3);
  std::set<unsigned long> colours;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      colours.insert(pixel);
      guchar* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      out[0] = static_cast<guchar>((pixel >> 16) & 0xFF);
      out[1] = static_cast<guchar>((pixel >> 8) & 0xFF);
      out[2] = static_cast<guchar>(pixel & 0xFF);
    }
  }
  XDestroyImage(image);
  std::filesystem::create_directories(file.parent_path());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width,
                                               height, width * 3, nullptr, nullptr);
  gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return colours.size();
}

}  // namespace karvelo::testing
