/*
 * Checks how a downloaded file is shown to the user: first by a D-Bus call to the desktop's file
 * manager, and by opening the folder if nobody takes that call. Each test starts a bus of its own,
 * and FakeFileManager may join it to play the receiving side. outcome_of starts the request and
 * runs the main loop, which delivers the call to the fake as well as the result to the test.
 */
#include "services/file_manager.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/gobject_ptr.h"

namespace tallyfern {
namespace {

// GDBus checks incoming calls against this description. ShowItems takes an array of strings, the
// URIs, and one more string.
constexpr char kInterface[] = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

// A session bus of the test's own, so no real file manager ever hears the calls.
class PrivateBus {
 public:
  // g_test_dbus_up also points DBUS_SESSION_BUS_ADDRESS at the new bus. That is how code asking
  // for the session bus gets here, so the bus must be up before such code runs.
  PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_.get()); }
  ~PrivateBus() { g_test_dbus_down(bus_.get()); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const char* address() const { return g_test_dbus_get_bus_address(bus_.get()); }

 private:
  GObjectPtr<GTestDBus> bus_;
};

// Stands in for the desktop's file manager: owns its name on the bus and
// records the URIs each ShowItems call names.
class FakeFileManager {
 public:
  explicit FakeFileManager(const char* address) {
    // A connection apart from the shared session one. The message bus flag makes it say hello to
    // the bus, without which it could not request a name.
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {method_call_cb, nullptr, nullptr, {}};
    // Registered before the name is requested, so that a call sent as soon as the name has an
    // owner finds the object. The callback gets this pointer, which is why the class cannot be
    // copied.
    registration_ = g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/FileManager1",
                                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The call is synchronous, so the bus has answered by the time the constructor returns. On an
    // error the result is null and there is nothing to release.
    GVariant* owned = g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
  }
  ~FakeFileManager() { g_dbus_connection_unregister_object(connection_.get(), registration_); }
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  std::vector<std::vector<std::string>> calls;

 private:
  static void method_call_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<FakeFileManager*>(self)->shown(parameters, invocation);
  }

  // Records one call as one list of URIs, so a test can tell two calls from one call with two
  // files.
  void shown(GVariant* parameters, GDBusMethodInvocation* invocation) {
    GVariant* uris = g_variant_get_child_value(parameters, 0);
    gsize count = 0;
    // Only the array is newly allocated; the strings belong to uris. They are copied into calls
    // before either is released, and g_free frees just the array.
    const gchar** items = g_variant_get_strv(uris, &count);
    calls.emplace_back(items, items + count);
    g_free(items);
    g_variant_unref(uris);
    // Sends the empty reply. Without it the caller would wait until its call times out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GObjectPtr<GDBusConnection> connection_;
  guint registration_ = 0;
};

// Runs the default main context until the outcome arrives.
std::optional<Status> outcome_of(const std::filesystem::path& file, std::vector<std::string>& folders_opened) {
  std::optional<Status> outcome;
  show_in_file_manager(
      file,
      [&folders_opened](const std::string& uri, OpenDone done) {
        folders_opened.push_back(uri);
        done({});
      },
      [&outcome](Status status) { outcome = std::move(status); });
  // The monotonic clock counts microseconds, so 20 seconds are 20 times G_USEC_PER_SEC. An outcome
  // still empty after the loop means that none arrived.
  gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!outcome && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  return outcome;
}

TEST(FileManager, AsksTheFileManagerToShowTheFileSelected) {
  // Declared first and so destroyed last: the bus has to outlast the fake's connection to it.
  PrivateBus bus;
  FakeFileManager file_manager(bus.address());
  std::vector<std::string> folders_opened;
  auto outcome = outcome_of("/home/u/Downloads/tallyfern (1).sqlite3", folders_opened);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->ok());
  // Expects one call with one URI. The space is escaped as %20, while the parentheses stay as they
  // are.
  EXPECT_EQ(file_manager.calls,
            (std::vector<std::vector<std::string>>{{"file:///home/u/Downloads/tallyfern%20(1).sqlite3"}}));
  EXPECT_TRUE(folders_opened.empty());
}

TEST(FileManager, OpensTheFolderWhenNoFileManagerAnswers) {
  // No fake joins this bus, so the file manager's name has no owner and the call cannot be
  // delivered.
  PrivateBus bus;
  std::vector<std::string> folders_opened;
  auto outcome = outcome_of("/home/u/Downloads/tallyfern.sqlite3", folders_opened);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->ok());
  // The fallback opens the directory that holds the file, not the file itself.
  EXPECT_EQ(folders_opened, (std::vector<std::string>{"file:///home/u/Downloads"}));
}

}  // namespace
}  // namespace tallyfern
