// veltrion-crashbox TITLE TEXT: the box the client's crash handler starts
// after it has written its dump (CrashBoxLauncher). A warning message box
// with an OK button, above other windows, with the application's icon;
// it ends when the user closes it.
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/gtk/AppIconPainter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TITLE TEXT\n", argc > 0 ? argv[0] : "veltrion-crashbox");
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    // No screen to show it on: the text still reaches whoever watches.
    std::fprintf(stderr, "%s\n%s\n", argv[1], argv[2]);
    return 1;
  }
  AppIconPainter::SetAsDefaultWindowIcon();
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", argv[2]);
  gtk_window_set_title(GTK_WINDOW(box), argv[1]);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return 0;
}
