// Only platform/ may speak to the operating system or to ICU: the engine and
// the dataset framework reach them through its interfaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

TEST(LayeringTest, OnlyThePlatformIncludesSystemHeaders) {
  const std::regex system_header(
      R"(#\s*include\s*<(unistd|fcntl|dirent|pthread|windows|unicode/[^>]*|sys/[^>]*)\.h>)");
  int files = 0;
  for (const char* folder : {"db", "storage", "index", "expr"}) {
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(PONTO_SOURCE_DIR) / folder)) {
      std::ifstream in(entry.path());
      std::string line;
      int number = 0;
      while (std::getline(in, line)) {
        ++number;
        EXPECT_FALSE(std::regex_search(line, system_header))
            << entry.path().string() << ":" << number << ": " << line;
      }
      ++files;
    }
  }
  EXPECT_GT(files, 40);
}

}  // namespace
