#include "app/core/ini_file.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace app {

namespace {

std::string Key(std::string_view section, std::string_view key) {
  return platform::AnsiUpperCase(platform::Trim(section)) + "\n" +
         platform::AnsiUpperCase(platform::Trim(key));
}

}  // namespace

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  std::string section;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = platform::Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      section = std::string(line.substr(1, close == std::string_view::npos
                                               ? std::string_view::npos
                                               : close - 1));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    ini.values_.emplace(Key(section, line.substr(0, eq)),
                        std::string(platform::Trim(line.substr(eq + 1))));
  }
  return ini;
}

TIniFile TIniFile::FromFile(const std::string& path) {
  return FromText(platform::ReadWholeFile(path));
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  auto it = values_.find(Key(section, key));
  return it == values_.end() ? std::string(default_value) : it->second;
}

}  // namespace app
