#include "platform/gtk/GtkFolderChooser.h"

#include <gtk/gtk.h>

#include <thread>

#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/Messages.h"
#include "platform/gtk/GtkDesktopBackend.h"
#include "platform/gtk/GtkDialogAnswer.h"

namespace platform::gtk {

GtkFolderChooser::GtkFolderChooser(GtkDesktopBackend& backend) : backend_(backend) {}

std::string GtkFolderChooser::Choose(HWND owner, const std::string& title) {
  return ChooseStartingAt(owner, title, std::string());
}

std::string GtkFolderChooser::ChooseStartingAt(HWND owner, const std::string& title, const std::string& start_folder) {
  GtkWindow* parent = owner ? backend_.GetGtkWindow(owner) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
                                                  GTK_RESPONSE_CANCEL, "确定", GTK_RESPONSE_ACCEPT, nullptr);
  // Ours until the end of the call, whoever else destroys it meanwhile.
  g_object_ref_sink(dialog);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  // Without a folder to start in GTK opens its "Recent" view, where a
  // select-folder chooser cannot accept anything: its OK button stays
  // insensitive and Enter after a path typed into the location box does
  // nothing. The home folder is where a person expects to begin.
  const bool start_exists = !start_folder.empty() && g_file_test(start_folder.c_str(), G_FILE_TEST_IS_DIR);
  gtk_file_chooser_set_current_folder(chooser, start_exists ? start_folder.c_str() : g_get_home_dir());
  // Enter in the location box picks the folder typed there.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);

  const gint response = GtkDialogAnswer::RunModally(dialog, owner);

  std::string folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      folder = path;
      g_free(path);
    }
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return folder;
}

}  // namespace platform::gtk
