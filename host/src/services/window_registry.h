#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallyfern {

struct NewWindow {
  std::string label;
  std::string uri;  // a page of the app's origin
  std::string title;
  int width;
  int height;
};

// The app's open windows by label, as the services see them.
class WindowRegistry {
 public:
  virtual ~WindowRegistry() = default;
  virtual GtkWindow* window(std::string_view label) const = 0;
  virtual WebKitWebView* web_view(std::string_view label) const = 0;
  virtual std::vector<std::string> labels() const = 0;
  // Fails when the label is taken.
  virtual Status create(const NewWindow& request) = 0;
};

}  // namespace tallyfern
