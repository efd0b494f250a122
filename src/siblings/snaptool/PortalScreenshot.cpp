/*
 * Asks the desktop portal for an interactive screenshot over the session bus and blocks until the
 * portal answers or leaves the bus. Take makes a private main context and subscribes to the
 * Response signal on the request path it predicts from its unique bus name and a token. It then
 * makes the Screenshot call, and resubscribes if the portal hands back a different path.
 * OnResponse and OnPortalVanished both write into the shared Wait record and quit its loop. Take
 * then turns the response code and URI into an Answer and releases the subscription, loop, context
 * and bus before returning.
 */
#include "siblings/snaptool/PortalScreenshot.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>

namespace snaptool {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The state Take shares with the two callbacks. `response` holds the portal's code as Take reads
// it: 0 taken, 1 cancelled by the person, anything else an error.
struct Wait {
  GMainLoop* loop = nullptr;
  bool answered = false;
  bool vanished = false;
  guint32 response = 2;
  std::string uri;
};

// Ignores a signal whose body is not (ua{sv}). Otherwise it takes the code and the results
// dictionary and copies the "uri" entry when present. The &s form only borrows the string, so it
// is copied into wait->uri before results is released. Then it marks the wait answered and stops
// the loop.
void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &wait->response, &results);
  const char* uri = nullptr;
  if (g_variant_lookup(results, "uri", "&s", &uri) && uri) wait->uri = uri;
  g_variant_unref(results);
  wait->answered = true;
  g_main_loop_quit(wait->loop);
}

// Runs when the watched portal name loses its owner; stopping the loop keeps Take from waiting on
// a Response that can no longer come.
void OnPortalVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  wait->vanished = true;
  g_main_loop_quit(wait->loop);
}

// The request path the portal will use: the sender's unique name without
// its colon and with dots as underscores, then our token.
std::string RequestPath(GDBusConnection* bus, const std::string& token) {
  // For example, a unique name ":1.42" becomes "1_42", giving
  // /org/freedesktop/portal/desktop/request/1_42/ followed by the token.
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace

PortalScreenshot::Answer PortalScreenshot::Take(std::string* uri, std::string* error) {
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus) {
    if (error) *error = failure ? failure->message : "no session bus";
    g_clear_error(&failure);
    return Answer::kUnavailable;
  }
  // The fresh context is made thread default before subscribing, so the signal and name-watch
  // callbacks are dispatched only by wait.loop; it is popped and released at the end.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Wait wait;
  wait.loop = g_main_loop_new(context, FALSE);
  // The process id keeps two instances running at once on different request paths.
  const std::string token = "veltrion_snap_" + std::to_string(::getpid());
  std::string request_path = RequestPath(bus, token);
  // Subscribed before the call, so an answer that comes at once is not
  // missed.
  guint subscription = g_dbus_connection_signal_subscribe(bus, kPortalName, "org.freedesktop.portal.Request",
                                                          "Response", request_path.c_str(), nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &wait, nullptr);
  // handle_token asks the portal to use the path predicted above; interactive asks for the
  // desktop's own dialog.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
  // The 30000 ms limit covers only the reply carrying the request handle; the picture itself
  // arrives later in the Response signal.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.portal.Screenshot", "Screenshot",
      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &failure);
  Answer status = Answer::kFailed;
  if (!reply) {
    // These errors mean nobody offers the Screenshot call, which Take reports as kUnavailable so
    // the caller can capture another way; any other error is kFailed.
    const bool missing = g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                         g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                         g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                         g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                         g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
    if (error) *error = failure ? failure->message : "the portal did not answer";
    g_clear_error(&failure);
    status = missing ? Answer::kUnavailable : Answer::kFailed;
  } else {
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (handle && request_path != handle) {
      // An older portal picks its own path: listen there instead.
      request_path = handle;
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      subscription = g_dbus_connection_signal_subscribe(bus, kPortalName, "org.freedesktop.portal.Request", "Response",
                                                        request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        OnResponse, &wait, nullptr);
    }
    g_variant_unref(reply);
    // The dialog stays as long as the person needs it; only the portal
    // leaving the bus ends the wait otherwise.
    const guint watch = g_bus_watch_name_on_connection(bus, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                       OnPortalVanished, &wait, nullptr);
    if (!wait.answered) g_main_loop_run(wait.loop);
    g_bus_unwatch_name(watch);
    // No answer after the loop means the portal left the bus, and status stays kFailed. Code 0
    // with a URI is kTaken and code 1 is kCancelled. Code 0 without a URI, or any other code,
    // stays kFailed.
    if (!wait.answered) {
      if (error) *error = "the portal left the bus";
    } else if (wait.response == 0 && !wait.uri.empty()) {
      if (uri) *uri = wait.uri;
      status = Answer::kTaken;
    } else if (wait.response == 1) {
      status = Answer::kCancelled;
    } else if (error) {
      *error = "the portal answered " + std::to_string(wait.response);
    }
  }
  // Each path through Take reaches this cleanup; the context is popped before its last reference
  // is dropped.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_loop_unref(wait.loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(bus);
  return status;
}

}  // namespace snaptool
