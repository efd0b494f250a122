#include "platform/gtk/GtkFileOpenDialog.h"

#include <gtk/gtk.h>

#include <sys/stat.h>

#include <thread>

#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/Messages.h"
#include "platform/gtk/GtkDesktopBackend.h"
#include "platform/gtk/GtkDialogAnswer.h"

namespace platform::gtk {

namespace {

// Files that must exist: a name typed into the location box that names
// nothing (or a folder) is not a pick.
bool IsExistingFile(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

GtkFileOpenDialog::GtkFileOpenDialog(GtkDesktopBackend& backend) : backend_(backend) {}

std::vector<std::string> GtkFileOpenDialog::ChooseFiles(HWND owner, const std::string& prompt) {
  GtkWindow* parent = owner ? backend_.GetGtkWindow(owner) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(prompt.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "取消",
                                                  GTK_RESPONSE_CANCEL, "打开", GTK_RESPONSE_ACCEPT, nullptr);
  g_object_ref_sink(dialog);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Without a folder GTK opens "Recent", which lists only what other
  // programs registered; the home folder is where a person begins.
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);

  const gint response = GtkDialogAnswer::RunModally(dialog, owner);

  std::vector<std::string> files;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
      const char* path = static_cast<const char*>(item->data);
      if (path && IsExistingFile(path)) files.emplace_back(path);
    }
    g_slist_free_full(names, g_free);
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return files;
}

}  // namespace platform::gtk
