#pragma once
// The clipboard on the X11 CLIPBOARD selection through GtkClipboard. Reads
// never wait for another program: whenever the owner changes (GTK's
// "owner-change", which X11 announces through XFixes), the port asks the
// new owner for its targets and then for the contents this program reads
// (text, the private formats, file lists, PNG pictures), all with GTK's
// asynchronous requests, and publishes the finished snapshot. Formats and
// Read answer from the last published snapshot. Replace takes the selection
// on the user-interface thread and serves the entries from memory.
//
// Thread rules: construct and destroy on the user-interface thread (the one
// running the default GLib main context); Formats, Read and Replace from any
// thread.
#include <memory>

#include "platform/desktop/Clipboard.h"

namespace platform::gtk {

class GtkClipboardPort final : public Clipboard {
 public:
  GtkClipboardPort();
  ~GtkClipboardPort() override;
  GtkClipboardPort(const GtkClipboardPort&) = delete;
  GtkClipboardPort& operator=(const GtkClipboardPort&) = delete;

  std::optional<std::vector<std::string>> Formats() override;
  std::optional<std::string> Read(const std::string& format) override;
  bool Replace(const std::vector<ClipboardEntry>& entries) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
  unsigned long owner_change_handler_ = 0;
};

}  // namespace platform::gtk
