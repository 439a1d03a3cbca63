// Where a copy of the time clock finds its settings file and its tables.
//
// A copy is *installed* when its executable sits in a folder named "bin"
// (/usr/bin, /usr/local/bin). It cannot keep its tables beside the program,
// so it reads PONTO.INI from the first of
//   $XDG_CONFIG_HOME/ponto/PONTO.INI   (default ~/.config/ponto/PONTO.INI)
//   /etc/ponto/PONTO.INI
// that exists, and keeps its tables in the folder given by --data-dir, else
// in the folder of the key [DADOS] PASTA of PONTO.INI, else in
// $XDG_DATA_HOME/ponto (default ~/.local/share/ponto). Several stations
// share one data folder by pointing PASTA (or --data-dir) at it.
//
// Any other copy (its build folder, a copied folder) keeps PONTO.INI beside
// the program and its tables in --data-dir, else in PASTA, else beside the
// program.
//
// A relative PASTA counts from the folder of PONTO.INI. The help file lies
// beside PONTO.INI.
#ifndef APP_CORE_LOCATIONS_H_
#define APP_CORE_LOCATIONS_H_

#include <functional>
#include <string>

namespace app {

// The section and key of the data folder in PONTO.INI.
inline constexpr const char* kDataFolderSection = "DADOS";
inline constexpr const char* kDataFolderName = "PASTA";
// The system-wide folder of an installed copy's PONTO.INI.
inline constexpr const char* kSystemConfigDir = "/etc/ponto/";

struct TLocations {
  bool installed = false;
  std::string config_dir;  // PONTO.INI and the help file (trailing "/")
  std::string data_dir;    // the tables (trailing "/")
};

// Reads an environment variable; empty when unset.
using TGetEnv = std::function<std::string(const char*)>;
std::string ProcessEnv(const char* name);

// Decides the folders of a copy whose executable is in `exe_dir`, given the
// --data-dir option (empty when not given). Reads PONTO.INI when it exists;
// touches nothing else on disk.
TLocations FindLocations(const std::string& exe_dir,
                         const std::string& data_dir_option,
                         const TGetEnv& env = ProcessEnv);

}  // namespace app

#endif  // APP_CORE_LOCATIONS_H_
