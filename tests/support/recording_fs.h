// A file system that records what reaches the disk, to replay it as a power
// cut would leave it.
//
// TRecordingFileSystem passes every call to the operating system's files and
// logs, for the files under one folder, each write, truncation and flush,
// and each creation, deletion and renaming. A test can add marks of its own
// to the log (a punch reported as stored, say).
//
// TPowerCut then builds the folder as a disk could hold it if the power
// failed just before a chosen event of the log. What a flush pushed is
// there; of what was written after a file's last flush, each 4 KiB page of
// the file may hold any of the contents it had since that flush (its old
// one, the last one, or one in between), independently of the other pages:
// a disk writes dirty pages back in no particular order and may lose any of
// them. The file's length is the one it had at the latest page content
// chosen. Creations, deletions and renamings are taken as reaching the disk
// when they happen.
#ifndef TESTS_SUPPORT_RECORDING_FS_H_
#define TESTS_SUPPORT_RECORDING_FS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace testing_support {

struct TFileEvent {
  enum TKind { kWrite, kTruncate, kFlush, kCreate, kDelete, kRename, kMark };
  TKind kind = kMark;
  int file = -1;       // the file written, cut or flushed (see TPowerCut)
  std::string path;    // kCreate, kDelete, kRename: the name; kMark: the text
  std::string to;      // kRename: the new name
  int64_t offset = 0;  // kWrite: where; kTruncate: the new length
  std::vector<unsigned char> bytes;  // kWrite: what was written
};

class TRecordingFileSystem : public platform::TFileSystem {
 public:
  // Records the files whose path starts with `folder`; the files there now
  // are the state before the first event (taken by TPowerCut).
  explicit TRecordingFileSystem(std::string folder);

  std::unique_ptr<platform::TFile> Open(const std::string& path,
                                        platform::TFileAccess access,
                                        platform::TFileShare share) override;
  std::unique_ptr<platform::TFile> Create(const std::string& path,
                                          platform::TFileShare share) override;
  bool Exists(const std::string& path) const override;
  bool Delete(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;

  // Adds a mark of the test's own.
  void Mark(const std::string& text);

  const std::string& Folder() const { return folder_; }
  const std::vector<TFileEvent>& Events() const { return events_; }
  // The files of the folder before the first event, by name (no folder).
  const std::map<std::string, std::vector<unsigned char>>& Before() const {
    return before_;
  }
  // Those files' numbers in the events.
  const std::map<std::string, int>& FirstNames() const { return first_names_; }

  // Used by the recorded files.
  void Record(TFileEvent event) { events_.push_back(std::move(event)); }
  int FileOf(const std::string& path);

 private:
  bool Recorded(const std::string& path) const {
    return path.rfind(folder_, 0) == 0;
  }
  std::string Name(const std::string& path) const {
    return path.substr(folder_.size());
  }

  std::string folder_;
  std::map<std::string, std::vector<unsigned char>> before_;
  std::vector<TFileEvent> events_;
  std::map<std::string, int> first_names_;
  std::map<std::string, int> names_;  // name -> file
  int next_file_ = 0;
};

// The states a power cut may leave, built from a recording.
class TPowerCut {
 public:
  explicit TPowerCut(const TRecordingFileSystem& recording);

  // The places a cut is tried at: before each flush, and after the last
  // event. A cut at `event` keeps the events before it.
  std::vector<std::size_t> CutPoints() const;
  // The marks before `event`.
  std::vector<std::string> MarksBefore(std::size_t event) const;

  enum TChoice { kAllWritten, kNoneWritten, kRandom };
  // Writes into `folder` (with a trailing separator; emptied first) the
  // files as the disk holds them after a cut before `event`: every page
  // written since its file's last flush at its last content, at its
  // content of that flush, or each page at a content drawn by `random`.
  void Build(std::size_t event, TChoice choice, std::mt19937& random,
             const std::string& folder) const;
  // How many pages were written and not flushed at a cut before `event`.
  std::size_t UnflushedPages(std::size_t event) const;

 private:
  const TRecordingFileSystem& recording_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_RECORDING_FS_H_
