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
  GtkWindow* parent = owner ? backend_.GetGtkWindow(owner) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "取消", GTK_RESPONSE_CANCEL, "确定", GTK_RESPONSE_ACCEPT, nullptr);
  // Ours until the end of the call, whoever else destroys it meanwhile.
  g_object_ref_sink(dialog);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  // Without a folder to start in GTK opens its "Recent" view, where a
  // select-folder chooser cannot accept anything: its OK button stays
  // insensitive and Enter after a path typed into the location box does
  // nothing. The home folder is where a person expects to begin.
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  // Enter in the location box picks the folder typed there.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);

  GtkDialogAnswer answer;
  answer.thread = std::this_thread::get_id();
  const gulong response_handler = g_signal_connect(dialog, "response", G_CALLBACK(&GtkDialogAnswer::OnResponse), &answer);
  const gulong destroy_handler = g_signal_connect(dialog, "destroy", G_CALLBACK(&GtkDialogAnswer::OnDestroy), &answer);

  // Only an owner this dialog disabled is enabled again afterwards: one that
  // another modal window had disabled stays as that window left it.
  const bool disabled_owner = owner && platform::IsWindowEnabled(owner);
  if (disabled_owner) platform::EnableWindow(owner, false);

  // The program's own modal loop, not GTK's: the desktop's posted
  // messages, timers and calls from other threads go on being handled
  // while the user chooses, as under any modal window of the program.
  // (The close button answers through "response" as well: a dialog's
  // delete-event emits it and keeps the window.)
  gtk_window_present(GTK_WINDOW(dialog));
  platform::RunModalLoop([&] { return answer.given; });

  std::string folder;
  if (answer.response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      folder = path;
      g_free(path);
    }
  }
  g_signal_handler_disconnect(dialog, response_handler);
  g_signal_handler_disconnect(dialog, destroy_handler);
  // The owner is enabled before the dialog goes, so that the window manager
  // can hand the focus back to it.
  if (disabled_owner && platform::IsWindow(owner)) platform::EnableWindow(owner, true);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return folder;
}

}  // namespace platform::gtk
