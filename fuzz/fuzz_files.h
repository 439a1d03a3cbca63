// Shared by the file fuzz targets: a private folder per fuzzing process,
// writing an input to a file there, and small tables to open inputs with.
// The targets go through real files, as the engine meets them.
#ifndef FUZZ_FUZZ_FILES_H_
#define FUZZ_FUZZ_FILES_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "storage/dbf_dbffile.h"

namespace fuzz {

// The folder, made at the first call and removed at exit.
inline const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/ponto-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    static std::string path = made;
    std::atexit([] {
      std::string command = "rm -rf '" + path + "'";
      if (std::system(command.c_str()) != 0) return;
    });
    return path;
  }();
  return folder;
}

inline std::string PathOf(const std::string& name) {
  return Folder() + "/" + name;
}

inline void WriteFile(const std::string& path, const uint8_t* data,
                      size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

struct TFieldSpec {
  const char* name;
  char type;
  int length;
  int decimals;
};

// Creates a table of `version` with `fields` and its memo file when a field
// needs one; leaves it closed.
template <size_t N>
void CreateTable(const std::string& path, int version,
                 const TFieldSpec (&fields)[N]) {
  std::remove(path.c_str());
  storage::TDbfFile file;
  file.SetFileName(path);
  file.SetMode(pager::pfExclusiveCreate);
  file.SetAutoCreate(true);
  file.SetVersion(version);
  file.SetLanguageDriver(version == pager::kVersionDBase3 ? 0 : 0x25);
  file.OpenTable();
  storage::TDbfFieldDefs defs;
  defs.SetVersion(version);
  for (const TFieldSpec& f : fields) {
    defs.AddFieldDef(f.name, f.type, f.length, f.decimals);
  }
  file.CreateTable(defs, 512);
  file.CloseTable();
}

// Reads a whole file (for seeds written by the targets).
inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// The first argument that is not a flag when it is a folder: the corpus
// folder libFuzzer adds to (empty when none, or when the target runs
// single inputs).
inline std::string CorpusFolder(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    return std::filesystem::is_directory(argv[i]) ? argv[i] : std::string();
  }
  return std::string();
}

}  // namespace fuzz

#endif  // FUZZ_FUZZ_FILES_H_
