/*
 * Decides the settings and data folders from the executable's folder, the --data-dir option,
 * environment variables read through the given getter, and PONTO.INI. FindLocations first decides
 * whether the copy is installed. It then picks config_dir, and only after that reads the
 * data-folder setting from PONTO.INI in that folder.
 */
#include "app/core/locations.h"

#include "app/core/ini_file.h"
#include "platform/files.h"

namespace app {

namespace {

constexpr const char* kIniName = "PONTO.INI";

std::string WithSlash(const std::string& path) {
  return platform::IncludeTrailingPathDelimiter(path);
}

bool IsInstalled(const std::string& exe_dir) {
  std::string dir = exe_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The path must end in "/bin" once trailing slashes are dropped: "/usr/local/bin/" counts, while
  // "/usr/bin2" and a bare "bin" do not.
  return dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/bin") == 0;
}

// $<xdg_name>, else $HOME/<home_default>; empty when neither is known.
std::string XdgDir(const TGetEnv& env, const char* xdg_name,
                   const char* home_default) {
  std::string dir = env(xdg_name);
  // The base directory rules ignore a relative path.
  if (!dir.empty() && dir.front() == '/') return WithSlash(dir);
  std::string home = env("HOME");
  if (home.empty()) return "";
  return WithSlash(home) + home_default;
}

std::string InstalledConfigDir(const TGetEnv& env) {
  std::string user = XdgDir(env, "XDG_CONFIG_HOME", ".config/");
  if (!user.empty()) user += "ponto/";
  for (const std::string& dir : {user, std::string(kSystemConfigDir)}) {
    if (!dir.empty() && platform::FileExists(dir + kIniName)) return dir;
  }
  // If neither file exists, the user folder is chosen whenever XDG_CONFIG_HOME or HOME is known,
  // else the system folder.
  return user.empty() ? kSystemConfigDir : user;
}

std::string DataFolderSetting(const std::string& config_dir) {
  const std::string ini = config_dir + kIniName;
  if (!platform::FileExists(ini)) return "";
  std::string folder = TIniFile::FromFile(ini).ReadString(kDataFolderSection,
                                                          kDataFolderName, "");
  if (folder.empty()) return "";
  // A relative PASTA such as "dados" under the settings folder "/etc/ponto/" becomes
  // "/etc/ponto/dados/".
  if (folder.front() != '/') folder = config_dir + folder;
  return WithSlash(folder);
}

}  // namespace

std::string ProcessEnv(const char* name) {
  return platform::EnvironmentVariable(name);
}

TLocations FindLocations(const std::string& exe_dir,
                         const std::string& data_dir_option,
                         const TGetEnv& env) {
  TLocations where;
  where.installed = IsInstalled(exe_dir);
  where.config_dir =
      where.installed ? InstalledConfigDir(env) : WithSlash(exe_dir);
  // The option comes first, so PONTO.INI is not read at all when --data-dir is given.
  if (!data_dir_option.empty()) {
    where.data_dir = WithSlash(data_dir_option);
  } else if (std::string setting = DataFolderSetting(where.config_dir);
             !setting.empty()) {
    where.data_dir = setting;
  } else if (where.installed) {
    // If neither XDG_DATA_HOME nor HOME is known, the tables fall back to the settings folder.
    std::string data = XdgDir(env, "XDG_DATA_HOME", ".local/share/");
    where.data_dir = data.empty() ? where.config_dir : data + "ponto/";
  } else {
    where.data_dir = WithSlash(exe_dir);
  }
  return where;
}

}  // namespace app
