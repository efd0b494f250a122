#pragma once
// How the browser side and the web-process extension talk: WebKit user
// messages whose name says what they carry and whose parameters hold our
// own bytes (a GVariant "ay"). App process messages travel in their
// serialised form (ProcessMessage::Serialize), so both sides parse them with
// the same code the sim backend uses. The other names are the engine's own
// housekeeping between the two halves of a browser.
//
// Thread rules: pure functions; GVariants returned are floating (hand them
// straight to webkit_user_message_new).
#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/ProcessMessage.h"

namespace platform::gtk {

namespace user_message {
// An App process message, browser -> page.
inline constexpr const char* kProcessMessage = "veltrion.pm";
// An App process message, page -> browser, with the committed address of
// the frame whose script sent it (args: address, message bytes).
inline constexpr const char* kFrameProcessMessage = "veltrion.fpm";
// Browser -> page: run script in a named frame (args: frame name, code, url).
inline constexpr const char* kRunScript = "veltrion.run";
// Page -> browser: the names of the page's live frames (args: names).
inline constexpr const char* kFrameNames = "veltrion.frames";
// Page -> browser: the committed addresses of the current page's frames,
// the main frame first (args: addresses).
inline constexpr const char* kFrameURLs = "veltrion.frameurls";
// Page -> browser: a history request of the render side (args: verb).
inline constexpr const char* kNavigate = "veltrion.nav";
}  // namespace user_message

// Switch of a web process's start command line: the browser process's
// program folder (the web process itself runs WebKit's executable).
inline constexpr const char* kProgramFolderSwitch = "program-folder";
// Switch of a web process's start command line: the file name (without
// extension) of the browser process's executable, which names the web
// process's crash dumps as the program's own.
inline constexpr const char* kProgramStemSwitch = "program-stem";

// Scheme the web process redirects "http://syncdata/..." requests to; the
// browser side serves it through the browser's request handler.
inline constexpr const char* kSyncDataScheme = "veltrion-syncdata";
inline constexpr const char* kSyncDataHost = "syncdata";
// The longest data request body read (the data service refuses longer ones
// too); a longer one fails unread.
inline constexpr std::size_t kSyncDataMaxBodyBytes = 16 * 1024 * 1024;

// "http://syncdata/x?y" -> "veltrion-syncdata://syncdata/x?y"; nullopt when
// the URL is not exactly scheme http and host syncdata.
std::optional<std::string> SyncDataRedirect(const std::string& url);
// The inverse, for the browser side; nullopt for anything else.
std::optional<std::string> SyncDataOriginal(const std::string& redirected_url);

GVariant* EncodeBytes(const std::string& bytes);
std::string DecodeBytes(GVariant* parameters);

GVariant* EncodeStrings(const std::vector<std::string>& strings);
std::vector<std::string> DecodeStrings(GVariant* parameters);

GVariant* EncodeProcessMessage(const engine::ProcessMessage& message);
std::optional<engine::ProcessMessage> DecodeProcessMessage(GVariant* parameters);
// Page -> browser: the message and its sending frame's address ("" when
// unknown); the decoded message carries that address.
GVariant* EncodeFrameProcessMessage(const std::string& frame_url, const std::string& message_bytes);
std::optional<engine::ProcessMessage> DecodeFrameProcessMessage(GVariant* parameters);

}  // namespace platform::gtk
