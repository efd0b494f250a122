/*
 * Builds the JSON answer to a page's request for upload files from a list of paths, and picks a
 * notice about the files left out. Each path is checked with stat and a non-blocking open:
 * readable non-empty regular files become entries with path, name, size and an id from make_id,
 * while folders and everything else are collected by name. The source decides how folders count
 * and which notice text and language are used.
 */
#include "transfer/UploadFileList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace {

// The name after the last "/": "/a/b.txt" gives "b.txt", and a path without a slash comes back
// whole.
std::string NamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Verdict { kOffered, kFolder, kUnreadable };

// The size of a readable, non-empty regular file; the verdict otherwise.
Verdict Inspect(const std::string& path, std::uint64_t& size) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as a folder; a failing stat falls through to
  // the open.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Verdict::kFolder;
  // Non-blocking: opening a FIFO for reading would otherwise wait for a
  // writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Verdict::kUnreadable;
  // fstat on the opened descriptor checks the file actually opened, not whatever the path names by
  // now.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  // Empty files and non-regular ones such as FIFOs or devices count as unreadable.
  if (!regular || info.st_size <= 0) return Verdict::kUnreadable;
  size = static_cast<std::uint64_t>(info.st_size);
  return Verdict::kOffered;
}

}  // namespace

std::string UploadFileList::RandomFileId() {
  // thread_local gives each thread its own generator, seeded once, so no lock is needed.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const std::size_t alphabet_size = std::strlen(kIdAlphabet);
  // The inclusive range 0 to size-1 picks every alphabet character with equal chance.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet_size - 1);
  std::string id;
  for (std::size_t i = 0; i < kIdLength; ++i) id += kIdAlphabet[pick(generator)];
  return id;
}

UploadFileList::Result UploadFileList::Build(const std::vector<std::string>& paths, Source source, bool english,
                                             const std::function<std::string()>& make_id) {
  Result result;
  result.answer = Json::Value(Json::objectValue);
  result.answer["success"] = true;
  Json::Value& data = result.answer["data"] = Json::Value(Json::arrayValue);

  std::vector<std::string> unreadable;
  std::vector<std::string> folders;
  for (const std::string& path : paths) {
    // Empty paths are skipped silently and appear in no notice.
    if (path.empty()) continue;
    std::uint64_t size = 0;
    const Verdict verdict = Inspect(path, size);
    // Folders are kept apart: the pending source counts them as unreadable, the clipboard reports
    // them on their own, and any other source leaves them out of the notice.
    if (verdict == Verdict::kFolder) {
      folders.push_back(NamePart(path));
      continue;
    }
    if (verdict == Verdict::kUnreadable) {
      unreadable.push_back(NamePart(path));
      continue;
    }
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    entry["name"] = NamePart(path);
    entry["size"] = Json::Value(static_cast<Json::UInt64>(size));
    entry["fileId"] = make_id();
    data.append(entry);
    result.offered_paths.push_back(path);
  }

  // The dialog cannot pick a folder, but a drop can carry one: in the
  // pending list it is simply a file that cannot be uploaded.
  if (source == Source::kPending) unreadable.insert(unreadable.end(), folders.begin(), folders.end());
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    // Names are joined by newlines with none trailing: {"a", "b"} gives "a\nb".
    for (const std::string& name : names) text += (text.empty() ? "" : "\n") + name;
    return text;
  };
  // For the clipboard, folders take priority: when any folder is present the notice names only the
  // folders and leaves unreadable files unmentioned.
  if (source == Source::kClipboard && !folders.empty()) {
    result.notice = Notice{kCaption, joined(folders) + kFolderText, ""};
  } else if (!unreadable.empty()) {
    // Clipboard notices ignore english; only the English pending branch passes a button text, the
    // others pass an empty one.
    if (source == Source::kClipboard) {
      result.notice = Notice{kCaption, joined(unreadable) + kClipboardText, ""};
    } else if (english) {
      result.notice = Notice{kCaptionEnglish, joined(unreadable) + kPendingTextEnglish, kButtonEnglish};
    } else {
      result.notice = Notice{kCaption, joined(unreadable) + kPendingText, ""};
    }
  }
  // success stays true even when no file was offered; offered_paths holds the accepted paths in
  // the same order as the answer's entries.
  return result;
}
