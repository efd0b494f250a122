/*
 * Resolves the per-user folder tree and creates its folders on demand. ApplicationData picks the
 * data home, or the program folder when there is no usable one. UserAppFolder appends the
 * application folder to that. AccountFolder checks the id with isSafeAccountId, then walks it one
 * component at a time below the users folder. Nothing is cached, so each call touches the file
 * system again, and the per-file paths are empty whenever AccountFolder is.
 */
#include "core/UserFolders.h"

#include <system_error>

#include "core/Log.h"
#include "platform/os/Paths.h"

namespace fs = std::filesystem;

namespace {

constexpr char kAppFolderName[] = "Veltrion";
constexpr char kEngineCacheName[] = "oskerfield_cefcache";
constexpr char kUsersFolderName[] = "oskerfield_users";

// A folder that already exists counts as created; a file in its place does
// not.
bool ensureFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directory(dir, ec);
  // The error from create_directory is ignored on purpose: the answer depends only on what exists
  // afterwards. An existing folder makes create_directory return false, but is_directory then
  // returns true.
  return fs::is_directory(dir, ec);
}

// Every component between slashes must be non-empty and neither "." nor "..". For "a//b" the empty
// part between the slashes fails, while "42/global" passes.
bool isSafeAccountId(const std::string& account_id) {
  if (account_id.empty() || account_id.front() == '/') return false;
  if (account_id.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // The "<=" makes a trailing slash produce one last empty part. For "a/", start becomes 2, which
  // equals the size, so the loop runs once more, sees an empty part and refuses the id.
  while (start <= account_id.size()) {
    size_t end = account_id.find('/', start);
    if (end == std::string::npos) end = account_id.size();
    std::string_view part(account_id.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

fs::path fileInAccountFolder(const std::string& account_id, const char* name) {
  fs::path folder = UserFolders::AccountFolder(account_id);
  // An empty folder stays empty instead of becoming a bare file name, which would resolve against
  // the current directory.
  return folder.empty() ? fs::path() : folder / name;
}

}  // namespace

ApplicationDataFolder UserFolders::ApplicationData() {
  fs::path data_home = platform::DataHome();
  std::error_code ec;
  // A relative data home is refused outright. An absolute one is used when it exists or when
  // create_directories can make it.
  if (data_home.is_absolute() && (fs::is_directory(data_home, ec) || fs::create_directories(data_home, ec))) {
    return {data_home, true};
  }
  LogToFile_Ex("UserFolders", "no usable data home \"%s\", using the program folder", data_home.c_str());
  // The false flag tells the caller that the program folder stands in for the data home.
  return {platform::ProgramFolder(), false};
}

fs::path UserFolders::UserAppFolder() {
  // A folder that cannot be created is logged but still returned, so callers get a path either
  // way.
  fs::path folder = ApplicationData().path / kAppFolderName;
  if (!ensureFolder(folder)) {
    LogToFile_Ex("UserFolders", "cannot create \"%s\"", folder.c_str());
  }
  return folder;
}

fs::path UserFolders::EngineCacheFolder() { return UserAppFolder() / kEngineCacheName; }

fs::path UserFolders::UsersFolder() {
  fs::path folder = UserAppFolder() / kUsersFolderName;
  // The result is ignored; the path is returned whether or not the folder exists.
  ensureFolder(folder);
  return folder;
}

fs::path UserFolders::AccountFolder(const std::string& account_id) {
  // An empty id means no account yet, so it returns empty without logging, unlike a refused id.
  if (account_id.empty()) return {};
  if (!isSafeAccountId(account_id)) {
    LogToFile_Ex("UserFolders", "refusing account id \"%s\"", account_id.c_str());
    return {};
  }
  fs::path app_folder = UserAppFolder();
  fs::path folder = app_folder / kUsersFolderName;
  // If the users folder cannot be made, the whole account falls back to the per-user folder.
  if (!ensureFolder(folder)) return app_folder;
  // One level at a time, so that "<id>/global" follows the same fall-back.
  for (const fs::path& part : fs::path(account_id)) {
    folder /= part;
    // A failure at any depth returns the per-user folder, never a half-built account path.
    if (!ensureFolder(folder)) {
      LogToFile_Ex("UserFolders", "cannot create \"%s\", using \"%s\"", folder.c_str(), app_folder.c_str());
      return app_folder;
    }
  }
  return folder;
}

fs::path UserFolders::SettingsPath(const std::string& account_id) {
  return fileInAccountFolder(account_id, "setting.dat");
}

fs::path UserFolders::UserDataPath(const std::string& account_id) {
  return fileInAccountFolder(account_id, "guide.dat");
}

fs::path UserFolders::DatabasePath(const std::string& account_id) {
  return fileInAccountFolder(account_id, "userdb.dat");
}
