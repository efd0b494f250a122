#pragma once
// Opening an address with the user's default application for it (a web
// page in the default web browser): the desktop's "open" verb. The program
// uses the installed opener; the gtk program keeps the default, which runs
// xdg-open (XdgUrlOpener), and the sim backend installs one that records
// the addresses instead (platform::sim::SimUrlOpener).
//
// Thread rules: Open from any thread. Install while no Open runs (start-up,
// test set-up); an installed opener must outlive its installation.
#include <string>

namespace platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // The installed opener, or the xdg-open one.
  static UrlOpener& Current();
  // Null puts the xdg-open one back.
  static void Install(UrlOpener* opener);

  // True when the opener took the address (not whether an application
  // showed it).
  virtual bool Open(const std::string& url) = 0;
};

}  // namespace platform
