// The time clock's rules stay below its window: nothing in app/core/
// includes Qt, the window, its controls or components, or the operating
// system; it reaches the tables through the engine, db/ and platform/ only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

TEST(CoreLayeringTest, IncludesOnlyTheEngineDbPlatformAndItself) {
  const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  const std::regex qt_header(R"(^(Q[A-Za-z]|qt|q[a-z]+\.h$))");
  const std::regex system_header(
      R"(^(unistd|fcntl|dirent|pthread|windows|jpeglib|unicode/[^>]*|sys/[^>]*)\.h$)");
  const std::regex project_header(
      R"(^(app/core|db|storage|index|expr|pager|platform)/)");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(PONTO_SOURCE_DIR) / "app" / "core")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string where =
          entry.path().filename().string() + ":" + std::to_string(number);
      const std::string header = m[2];
      if (m[1] == "<") {
        EXPECT_FALSE(std::regex_search(header, qt_header))
            << where << " " << line;
        EXPECT_FALSE(std::regex_search(header, system_header))
            << where << " " << line;
      } else {
        EXPECT_TRUE(std::regex_search(header, project_header))
            << where << " " << line;
      }
    }
    ++files;
  }
  EXPECT_GT(files, 30);
}

}  // namespace
