// A file system that counts the steps that change the disk (writes,
// truncations, pushes, creations, deletions, renamings, folder pushes) and
// can end the process just before a chosen one, as a kill there would:
// nothing after it happens, no destructor runs, no buffer is written.
// For child processes of a test (fork), which the parent then examines.
#ifndef TESTS_SUPPORT_STEP_FS_H_
#define TESTS_SUPPORT_STEP_FS_H_

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace testing_support {

class TStepFileSystem : public platform::TFileSystem {
 public:
  // `stop_before` 0 never stops.
  explicit TStepFileSystem(int64_t stop_before = 0)
      : stop_before_(stop_before) {}

  int64_t Steps() const { return steps_; }

  // Counts a step; ends the process at the chosen one.
  void Step() {
    if (++steps_ == stop_before_) ::_exit(kStoppedExit);
  }

  // The exit code of a process stopped at its step.
  static constexpr int kStoppedExit = 77;

  std::unique_ptr<platform::TFile> Open(const std::string& path,
                                        platform::TFileAccess access,
                                        platform::TFileShare share) override {
    return Wrap(platform::OsFileSystem().Open(path, access, share));
  }
  std::unique_ptr<platform::TFile> Create(const std::string& path,
                                          platform::TFileShare share) override {
    Step();
    return Wrap(platform::OsFileSystem().Create(path, share));
  }
  std::unique_ptr<platform::TFile> CreateNew(
      const std::string& path, platform::TFileShare share) override {
    Step();
    return Wrap(platform::OsFileSystem().CreateNew(path, share));
  }
  bool Exists(const std::string& path) const override {
    return platform::OsFileSystem().Exists(path);
  }
  bool Delete(const std::string& path) override {
    Step();
    return platform::OsFileSystem().Delete(path);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    Step();
    return platform::OsFileSystem().Rename(from, to);
  }
  std::vector<std::string> List(const std::string& folder) const override {
    return platform::OsFileSystem().List(folder);
  }
  bool SyncFolder(const std::string& folder) override {
    Step();
    return platform::OsFileSystem().SyncFolder(folder);
  }

 private:
  class TStepFile : public platform::TForwardingFile {
   public:
    TStepFile(std::unique_ptr<platform::TFile> inner, TStepFileSystem& steps)
        : TForwardingFile(std::move(inner)), steps_(steps) {}
    int64_t Write(int64_t offset, const void* buffer, int64_t count) override {
      steps_.Step();
      return Inner().Write(offset, buffer, count);
    }
    bool Truncate(int64_t size) override {
      steps_.Step();
      return Inner().Truncate(size);
    }
    bool Flush() override {
      steps_.Step();
      return Inner().Flush();
    }

   private:
    TStepFileSystem& steps_;
  };

  std::unique_ptr<platform::TFile> Wrap(std::unique_ptr<platform::TFile> file) {
    return std::make_unique<TStepFile>(std::move(file), *this);
  }

  int64_t stop_before_;
  int64_t steps_ = 0;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_STEP_FS_H_
