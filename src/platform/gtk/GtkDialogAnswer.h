#pragma once
// The answer of a GTK dialog run inside our own modal loop: the dialog's
// response (or its destruction) is recorded once and the waiting thread's
// loop is woken with a message, since the loop only looks at the answer
// after a message.
// Thread rules: the user-interface thread, where GTK's signals arrive.
#include <gtk/gtk.h>

#include <thread>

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
};

}  // namespace platform::gtk
