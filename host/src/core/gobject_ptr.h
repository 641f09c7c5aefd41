#pragma once

#include <glib-object.h>

#include <memory>

namespace tallyfern {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

// Owns a g_malloc'ed block, typically a gchar* returned by GLib.
template <typename T>
using GPtr = std::unique_ptr<T, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace tallyfern
