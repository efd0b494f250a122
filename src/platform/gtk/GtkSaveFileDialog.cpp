/*
 * Shows a modal GTK save chooser over an optional owner, starting in the home folder with the
 * suggested name, and returns the accepted path or nothing.
 */
#include "platform/gtk/GtkSaveFileDialog.h"

#include <gtk/gtk.h>

#include "platform/gtk/GtkDialogAnswer.h"

namespace platform::gtk {

std::optional<std::string> GtkSaveFileDialog::Choose(HWND owner, const std::string& suggested_name,
                                                     const std::string& extension, const std::string& filter_text) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(filter_text.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "取消",
                                                  GTK_RESPONSE_CANCEL, "保存", GTK_RESPONSE_ACCEPT, nullptr);
  // Sinking the floating reference keeps the dialog owned here across the modal run, so it is
  // destroyed and then released explicitly at the end.
  g_object_ref_sink(dialog);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  // Example: "shot" and "png" give "shot.png"; an empty extension still leaves a trailing dot.
  gtk_file_chooser_set_current_name(chooser, (suggested_name + "." + extension).c_str());
  // With no extension no filter is added, so every file is listed.
  if (!extension.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, (filter_text + " (*." + extension + ")").c_str());
    gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  const gint response = GtkDialogAnswer::RunModally(dialog, owner);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A null filename is treated like a cancel.
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      chosen = path;
      g_free(path);
    }
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return chosen;
}

}  // namespace platform::gtk
