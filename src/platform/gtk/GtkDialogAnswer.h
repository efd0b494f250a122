#pragma once
// A GTK dialog run inside our own modal loop (the file and folder
// choosers): the dialog's response (or its destruction) is recorded once
// and the waiting thread's loop is woken with a message, since the loop
// only looks at the answer after a message.
// Thread rules: the user-interface thread, where GTK's signals arrive.
#include <gtk/gtk.h>

#include <thread>

#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/Messages.h"

namespace platform::gtk {

struct GtkDialogAnswer {
  std::thread::id thread;
  bool given = false;
  gint response = GTK_RESPONSE_NONE;

  void Give(gint dialog_response) {
    if (given) return;
    given = true;
    response = dialog_response;
    platform::PostThreadMessage(thread, WM_NULL, 0, 0);
  }

  // Signal handlers for "response" and "destroy"; `data` is the answer.
  static void OnResponse(GtkDialog*, gint dialog_response, gpointer data) {
    static_cast<GtkDialogAnswer*>(data)->Give(dialog_response);
  }
  static void OnDestroy(GtkWidget*, gpointer data) { static_cast<GtkDialogAnswer*>(data)->Give(GTK_RESPONSE_NONE); }

  // Shows `dialog` over `owner` (may be null) and waits for its answer in
  // the program's own modal loop, not GTK's: the desktop's posted messages,
  // timers and calls from other threads go on being handled meanwhile, as
  // under any modal window of the program. (The close button answers
  // through "response" as well: a dialog's delete-event emits it and keeps
  // the window.) The dialog stays the caller's, to read and destroy.
  static gint RunModally(GtkWidget* dialog, HWND owner) {
    GtkDialogAnswer answer;
    answer.thread = std::this_thread::get_id();
    const gulong response_handler = g_signal_connect(dialog, "response", G_CALLBACK(&OnResponse), &answer);
    const gulong destroy_handler = g_signal_connect(dialog, "destroy", G_CALLBACK(&OnDestroy), &answer);
    // Only an owner this dialog disabled is enabled again afterwards: one
    // that another modal window had disabled stays as that window left it.
    const bool disabled_owner = owner && platform::IsWindowEnabled(owner);
    if (disabled_owner) platform::EnableWindow(owner, false);
    gtk_window_present(GTK_WINDOW(dialog));
    platform::RunModalLoop([&] { return answer.given; });
    g_signal_handler_disconnect(dialog, response_handler);
    g_signal_handler_disconnect(dialog, destroy_handler);
    // The owner is enabled before the dialog goes, so that the window
    // manager can hand the focus back to it.
    if (disabled_owner && platform::IsWindow(owner)) platform::EnableWindow(owner, true);
    return answer.response;
  }
};

}  // namespace platform::gtk
