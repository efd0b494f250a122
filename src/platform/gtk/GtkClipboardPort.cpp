/*
 * Keeps an in-memory snapshot of the clipboard so reads never block, and fills it asynchronously.
 * An owner change runs Refresh, which bumps the shared generation and asks for the target list.
 * OnTargets stages the names, sets a count of outstanding answers and requests text and the
 * fetched targets. Each answer passes through FinishOne, and the last one moves the staged vectors
 * into the published ones. Replace publishes its entries at once and posts RunReplace to the
 * default main context, which hands GTK an Offer that ServeOffer answers from and DropOffer frees.
 */
#include "platform/gtk/GtkClipboardPort.h"

#include <gtk/gtk.h>

#include <cstring>
#include <mutex>

namespace platform::gtk {

namespace fmt = clipboard_format;

// Another program decides how much it hands over for a target; anything
// beyond this is dropped rather than held in memory (the largest honest
// content, a screenshot as PNG, stays far below it).
constexpr std::size_t kMaxTargetBytes = 64u << 20;

// Shared with the requests in flight, which may finish after the port is
// gone.
struct GtkClipboardPort::State {
  // Guards every field except clipboard.
  std::mutex mutex;
  // Bumped by every owner change and every Replace; a request of an older
  // generation is dropped.
  unsigned generation = 0;
  // The published pair is what Formats and Read see, and it is only ever replaced as a whole.
  std::vector<std::string> formats;         // published
  std::vector<ClipboardEntry> contents;     // published
  std::vector<std::string> staged_formats;  // being fetched
  std::vector<ClipboardEntry> staged_contents;
  // The answers still owed for the current generation; the one that brings this to zero publishes.
  int pending = 0;
  GtkClipboard* clipboard = nullptr;  // user-interface thread only
};

namespace {

using State = GtkClipboardPort::State;

// One is allocated per GTK request and owned by its callback through unique_ptr; its shared_ptr
// keeps State alive even after the port is destroyed.
struct Request {
  std::shared_ptr<State> state;
  unsigned generation;
  std::string format;
};

// Every one of these names is fetched once with gtk_clipboard_request_text and stored under kText.
bool IsTextTarget(const std::string& name) {
  return name == fmt::kText || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" || name == "text/plain" ||
         name.rfind("text/plain;", 0) == 0;
}

// Only these targets are fetched as raw bytes; any other target shows up in the formats but reads
// as nullopt.
bool IsFetchedTarget(const std::string& name) {
  return name == "veltrion_js_data" || name == "veltrion_dropfiles" || name == fmt::kUriList ||
         name == fmt::kCopiedFiles || name == fmt::kPng;
}

// One request finished: publishes the snapshot when it was the last.
void FinishOne(State& state, unsigned generation, std::optional<ClipboardEntry> entry) {
  std::lock_guard<std::mutex> lock(state.mutex);
  // A stale answer leaves pending alone, since a newer OnTargets has already reset it.
  if (generation != state.generation) return;
  if (entry) state.staged_contents.push_back(std::move(*entry));
  // With two fetched targets plus text, pending starts at 2 + 1 + 1 = 4, so nothing publishes
  // until all three answers and the release from OnTargets have arrived, in any order.
  if (--state.pending > 0) return;
  state.formats = std::move(state.staged_formats);
  state.contents = std::move(state.staged_contents);
  // Moved-from vectors are valid but unspecified, so they are cleared to start the next round
  // empty.
  state.staged_formats.clear();
  state.staged_contents.clear();
}

void OnText(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  std::optional<ClipboardEntry> entry;
  // Missing or oversized text adds no entry, but it still counts down.
  if (text && std::strlen(text) <= kMaxTargetBytes) entry = ClipboardEntry{fmt::kText, text};
  FinishOne(*request->state, request->generation, std::move(entry));
}

void OnContents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  std::optional<ClipboardEntry> entry;
  // A negative length means the owner did not supply this target.
  const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
  if (length >= 0 && static_cast<std::size_t>(length) <= kMaxTargetBytes) {
    const guchar* bytes = gtk_selection_data_get_data(selection);
    // The bytes are stored under the requested name, not under the type the owner answered with.
    entry = ClipboardEntry{request->format, std::string(reinterpret_cast<const char*>(bytes), length)};
  }
  FinishOne(*request->state, request->generation, std::move(entry));
}

void OnTargets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  State& state = *request->state;
  std::vector<std::string> names;
  // With no atoms, names stays empty and the snapshot published at the final FinishOne has no
  // formats.
  for (gint i = 0; atoms && i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    names.emplace_back(name);
    g_free(name);
  }
  std::vector<std::string> fetched;
  bool has_text = false;
  for (const std::string& name : names) {
    if (IsTextTarget(name)) has_text = true;
    if (IsFetchedTarget(name)) fetched.push_back(name);
  }
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (request->generation != state.generation) return;
    state.staged_formats = names;
    state.staged_contents.clear();
    // One extra count, released below, so that no answer publishes before
    // every request has been made.
    state.pending = static_cast<int>(fetched.size()) + (has_text ? 1 : 0) + 1;
  }
  if (has_text) gtk_clipboard_request_text(clipboard, OnText, new Request{request->state, request->generation, {}});
  for (const std::string& name : fetched) {
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern(name.c_str(), FALSE), OnContents,
                                   new Request{request->state, request->generation, name});
  }
  // Releases the extra count; if nothing was requested, this call alone publishes the target list
  // with no contents.
  FinishOne(state, request->generation, std::nullopt);
}

void Refresh(const std::shared_ptr<State>& state) {
  unsigned generation = 0;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Any request made under an earlier generation is ignored from now on.
    generation = ++state->generation;
  }
  gtk_clipboard_request_targets(state->clipboard, OnTargets, new Request{state, generation, {}});
}

void OnOwnerChange(GtkClipboard*, GdkEvent*, gpointer data) { Refresh(*static_cast<std::shared_ptr<State>*>(data)); }

// What this program put on the clipboard, served to whoever asks.
struct Offer {
  std::vector<ClipboardEntry> entries;
};

void ServeOffer(GtkClipboard*, GtkSelectionData* selection, guint index, gpointer data) {
  const Offer& offer = *static_cast<Offer*>(data);
  // The index is the info value RunReplace set, which is the entry's position in the vector.
  if (index >= offer.entries.size()) return;
  const ClipboardEntry& entry = offer.entries[index];
  // set_text lets GTK encode the text for whichever text target was asked for.
  if (entry.format == fmt::kText) {
    gtk_selection_data_set_text(selection, entry.bytes.data(), static_cast<gint>(entry.bytes.size()));
    return;
  }
  gtk_selection_data_set(selection, gdk_atom_intern(entry.format.c_str(), FALSE), 8,
                         reinterpret_cast<const guchar*>(entry.bytes.data()), static_cast<gint>(entry.bytes.size()));
}

// Runs as GTK's clear function when the selection is lost or replaced.
void DropOffer(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

struct ReplaceJob {
  std::shared_ptr<State> state;
  std::vector<ClipboardEntry> entries;
};

gboolean RunReplace(gpointer data) {
  std::unique_ptr<ReplaceJob> job(static_cast<ReplaceJob*>(data));
  std::vector<GtkTargetEntry> targets;
  for (std::size_t i = 0; i < job->entries.size(); ++i) {
    targets.push_back({const_cast<gchar*>(job->entries[i].format.c_str()), 0, static_cast<guint>(i)});
  }
  auto* offer = new Offer{job->entries};
  // If setting fails, GTK ignores the callbacks, so the offer is freed here.
  if (!gtk_clipboard_set_with_data(job->state->clipboard, targets.data(), static_cast<guint>(targets.size()),
                                   ServeOffer, DropOffer, offer)) {
    delete offer;
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkClipboardPort::GtkClipboardPort() : state_(std::make_shared<State>()) {
  state_->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The connection owns a heap copy of the shared_ptr, which the destroy notify deletes on
  // disconnect.
  owner_change_handler_ = g_signal_connect_data(
      state_->clipboard, "owner-change", G_CALLBACK(OnOwnerChange), new std::shared_ptr<State>(state_),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); }, GConnectFlags(0));
  // Takes a first snapshot of whatever owner already holds the selection.
  Refresh(state_);
}

GtkClipboardPort::~GtkClipboardPort() {
  if (&Clipboard::Current() == this) Clipboard::Install(nullptr);
  // Requests still in flight keep State alive through their own shared_ptr.
  g_signal_handler_disconnect(state_->clipboard, owner_change_handler_);
}

std::optional<std::vector<std::string>> GtkClipboardPort::Formats() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Before the first publish, this returns an empty vector rather than nullopt.
  return state_->formats;
}

std::optional<std::string> GtkClipboardPort::Read(const std::string& format) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const ClipboardEntry& entry : state_->contents) {
    // For example, Read("text/plain;charset=utf-8") returns the kText entry.
    if (entry.format == format || (IsTextTarget(format) && entry.format == fmt::kText)) return entry.bytes;
  }
  return std::nullopt;
}

bool GtkClipboardPort::Replace(const std::vector<ClipboardEntry>& entries) {
  {
    // Published at once, so that a read right after the write sees it; the
    // owner change that follows fetches the same content back.
    std::lock_guard<std::mutex> lock(state_->mutex);
    // This drops any fetch in flight and clears the remaining count.
    ++state_->generation;
    state_->formats.clear();
    for (const ClipboardEntry& entry : entries) state_->formats.push_back(entry.format);
    state_->contents = entries;
    state_->pending = 0;
  }
  // A null context means the default one: the job runs at once if the caller owns that context,
  // and otherwise it is queued.
  g_main_context_invoke(nullptr, RunReplace, new ReplaceJob{state_, entries});
  return true;
}

}  // namespace platform::gtk
