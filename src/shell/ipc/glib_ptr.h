// Owning pointers for GLib's handles that are not GObjects (see gobject_ref.h for those): text
// from g_malloc, GError, and boxed or reference-counted values such as GBytes and GUri. Each
// frees its handle once, with the function named in its type:
//   GlibPtr<gchar, g_free> text(g_filename_to_uri(...));
// An AttachedSource is a source its owner attached to a main context: letting it go also
// removes it from the context, so its callback never runs after that.
#pragma once

#include <glib.h>

#include <memory>

namespace karvelo::shell {

template <auto Free>
struct GlibFree {
  template <typename T>
  void operator()(T* handle) const {
    Free(handle);
  }
};

template <typename T, auto Free>
using GlibPtr = std::unique_ptr<T, GlibFree<Free>>;

using GCharPtr = GlibPtr<gchar, g_free>;
using GErrorPtr = GlibPtr<GError, g_error_free>;

inline void destroy_source(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}
using AttachedSource = GlibPtr<GSource, destroy_source>;

}  // namespace karvelo::shell
