// A desktop portal of the tests' own with only the Screenshot call, on the
// session bus it is started on:
//   test-screenshot-portal ANSWER PICTURE RECORD READY
// ANSWER "taken" writes a 64x48 PNG of the colour #2a9d8f to PICTURE and
// answers with its file URI; "cancelled" answers as a closed dialog. The
// options of each call are appended to RECORD ("interactive=1 token=..."),
// and READY is created once the portal's name is taken.
#include <cairo.h>
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.freedesktop.portal.Screenshot'>"
    "    <method name='Screenshot'>"
    "      <arg type='s' name='parent_window' direction='in'/>"
    "      <arg type='a{sv}' name='options' direction='in'/>"
    "      <arg type='o' name='handle' direction='out'/>"
    "    </method>"
    "    <property name='version' type='u' access='read'/>"
    "  </interface>"
    "</node>";

std::string g_answer, g_picture, g_record, g_ready;
GDBusConnection* g_bus = nullptr;

struct PendingResponse {
  std::string path;
};

gboolean SendResponse(gpointer data) {
  auto* pending = static_cast<PendingResponse*>(data);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  guint32 code = 1;
  if (g_answer == "taken") {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0x2a / 255.0, 0x9d / 255.0, 0x8f / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, g_picture.c_str());
    cairo_surface_destroy(surface);
    gchar* uri = g_filename_to_uri(g_picture.c_str(), nullptr, nullptr);
    g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri));
    g_free(uri);
    code = 0;
  }
  g_dbus_connection_emit_signal(g_bus, nullptr, pending->path.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", code, &results), nullptr);
  g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
  delete pending;
  return G_SOURCE_REMOVE;
}

void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) != "Screenshot") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  const char* parent = nullptr;
  GVariant* options = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
  gboolean interactive = FALSE;
  const char* token = "";
  g_variant_lookup(options, "interactive", "b", &interactive);
  g_variant_lookup(options, "handle_token", "&s", &token);
  if (FILE* record = std::fopen(g_record.c_str(), "a")) {
    std::fprintf(record, "interactive=%d token=%s\n", interactive ? 1 : 0, token);
    std::fclose(record);
  }
  std::string unique = sender + 1;  // without the colon
  for (char& c : unique) {
    if (c == '.') c = '_';
  }
  auto* pending = new PendingResponse{"/org/freedesktop/portal/desktop/request/" + unique + "/" + token};
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", pending->path.c_str()));
  g_variant_unref(options);
  // As a real portal: the answer comes later, once the dialog closes.
  g_timeout_add(100, SendResponse, pending);
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
  return g_variant_new_uint32(2);
}

void OnNameAcquired(GDBusConnection*, const gchar*, gpointer) {
  if (FILE* ready = std::fopen(g_ready.c_str(), "w")) std::fclose(ready);
}

void OnBusAcquired(GDBusConnection* bus, const gchar*, gpointer) {
  g_bus = bus;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{OnCall, OnGetProperty, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s taken|cancelled PICTURE RECORD READY\n", argv[0]);
    return 2;
  }
  g_answer = argv[1];
  g_picture = argv[2];
  g_record = argv[3];
  g_ready = argv[4];
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, OnBusAcquired,
                 OnNameAcquired, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
