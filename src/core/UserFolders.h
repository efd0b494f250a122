#pragma once
// Where per-user state lives:
//   application-data folder  $XDG_DATA_HOME (default ~/.local/share); the
//                            program folder when no usable data home exists
//   per-user folder          <application data>/Veltrion
//   engine cache             <per-user>/oskerfield_cefcache
//   users folder             <per-user>/oskerfield_users
//   account folder           <users>/<account id>, or the per-user folder
//                            itself when the users or account folder cannot
//                            be created
// Every per-account path is empty while the account id is empty: nothing is
// read or written before an account has signed in.
// Thread rules: callable from any thread; each call reads the environment
// afresh and creates missing folders, so there is no cached state.
#include <filesystem>
#include <string>

struct ApplicationDataFolder {
  std::filesystem::path path;
  // False when the program folder stands in for a missing data home.
  bool from_data_home = false;
};

class UserFolders {
 public:
  static ApplicationDataFolder ApplicationData();

  // Created when missing; returned even when it could not be created.
  static std::filesystem::path UserAppFolder();

  // Not created here: the browser engine makes it.
  static std::filesystem::path EngineCacheFolder();

  // Created when missing; returned even when it could not be created.
  static std::filesystem::path UsersFolder();

  // The folder of `account_id` inside the users folder, created when
  // missing, or the per-user folder when that fails. `account_id` may carry
  // sub-folders separated by "/" (the page data lives in "<id>/global").
  // Empty for an empty id, and for an id that is absolute or has an empty,
  // "." or ".." component: such an id would lead outside the users folder.
  static std::filesystem::path AccountFolder(const std::string& account_id);

  // "setting.dat", "guide.dat" and "userdb.dat" in the account folder;
  // empty when AccountFolder is empty.
  static std::filesystem::path SettingsPath(const std::string& account_id);
  static std::filesystem::path UserDataPath(const std::string& account_id);
  static std::filesystem::path DatabasePath(const std::string& account_id);
};
