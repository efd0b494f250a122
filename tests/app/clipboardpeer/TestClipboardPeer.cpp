// test-clipboard-peer: another X client on the CLIPBOARD selection, the way
// any other program copies and pastes.
//   set TEXT READY_FILE   owns the clipboard with TEXT, creates READY_FILE
//                         once it does, and serves it until killed
//   set-files URIS READY_FILE
//                         the same with a file manager's copy: URIS (one
//                         "file://" address a line) as "text/uri-list" and
//                         as "x-special/gnome-copied-files"
//   set-picture BYTES READY_FILE
//                         the same with a picture and its caption: the text
//                         "picture caption" as "UTF8_STRING", then BYTES as
//                         "image/png"
//   get TARGET OUT_FILE   writes the bytes the owner gives for TARGET ("text"
//                         for GTK's text conversion) to OUT_FILE; exit 3 when
//                         the owner gives none
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* g_out_path = nullptr;
int g_status = 0;

void WriteOut(const char* bytes, gsize length) {
  const std::string partial = std::string(g_out_path) + ".part";
  if (!g_file_set_contents(partial.c_str(), bytes, static_cast<gssize>(length), nullptr) ||
      std::rename(partial.c_str(), g_out_path) != 0) {
    g_status = 4;
  }
}

void OnText(GtkClipboard*, const gchar* text, gpointer) {
  if (text) {
    WriteOut(text, std::strlen(text));
  } else {
    g_status = 3;
  }
  gtk_main_quit();
}

void OnContents(GtkClipboard*, GtkSelectionData* selection, gpointer) {
  const gint length = gtk_selection_data_get_length(selection);
  if (length >= 0) {
    WriteOut(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)), static_cast<gsize>(length));
  } else {
    g_status = 3;
  }
  gtk_main_quit();
}

// Targets with their bytes, served as they are.
using Offer = std::vector<std::pair<std::string, std::string>>;

void ServeOffer(GtkClipboard*, GtkSelectionData* selection, guint index, gpointer data) {
  const Offer& offer = *static_cast<Offer*>(data);
  if (index >= offer.size()) return;
  const std::string& bytes = offer[index].second;
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

// Owns the clipboard with `offer` until killed; READY_FILE once it does.
int Serve(GtkClipboard* clipboard, Offer offer, const char* ready_file) {
  std::vector<GtkTargetEntry> targets;
  for (std::size_t i = 0; i < offer.size(); ++i)
    targets.push_back({const_cast<gchar*>(offer[i].first.c_str()), 0, static_cast<guint>(i)});
  if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()), ServeOffer, nullptr,
                                   &offer))
    return 5;
  gdk_display_flush(gdk_display_get_default());
  if (!g_file_set_contents(ready_file, "ready", -1, nullptr)) return 4;
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "set" && mode != "set-files" && mode != "set-picture" && mode != "get") {
    std::fprintf(stderr,
                 "usage: %s set TEXT READY_FILE | set-files URIS READY_FILE | set-picture BYTES READY_FILE | "
                 "get TARGET OUT_FILE\n",
                 argv[0]);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (mode == "set-files") {
    return Serve(clipboard,
                 {{"text/uri-list", argv[2]}, {"x-special/gnome-copied-files", std::string("copy\n") + argv[2]}},
                 argv[3]);
  }
  if (mode == "set-picture")
    return Serve(clipboard, {{"UTF8_STRING", "picture caption"}, {"image/png", argv[2]}}, argv[3]);
  if (std::strcmp(argv[1], "set") == 0) {
    gtk_clipboard_set_text(clipboard, argv[2], -1);
    gdk_display_flush(gdk_display_get_default());
    if (!g_file_set_contents(argv[3], "ready", -1, nullptr)) return 4;
    gtk_main();
    return 0;
  }
  g_out_path = argv[3];
  if (std::strcmp(argv[2], "text") == 0) {
    gtk_clipboard_request_text(clipboard, OnText, nullptr);
  } else {
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern(argv[2], FALSE), OnContents, nullptr);
  }
  gtk_main();
  return g_status;
}
