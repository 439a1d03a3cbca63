/*
 * Passes every call to the operating system's files and logs, for paths under the folder, each
 * successful write, truncation and flush, plus creations, deletions, renamings and marks, into one
 * event vector. TPowerCut replays that vector: FolderAt walks the events before a cut to rebuild
 * the current names and, for each file, its bytes at the last flush plus the writes queued since.
 * Build then turns each file into bytes by applying none, all, or a random page-by-page choice of
 * those queued writes.
 */
#include "tests/support/recording_fs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace testing_support {

namespace {

// The unit in which unflushed writes may land or be lost; for example, 10 bytes written at 4090
// end at 4099 and touch pages 0 and 1.
constexpr int64_t kPage = 4096;

TFileEvent Event(TFileEvent::TKind kind, int file, std::string path = {}) {
  TFileEvent event;
  event.kind = kind;
  event.file = file;
  event.path = std::move(path);
  return event;
}

std::vector<unsigned char> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Forwards every call to the inner file; with a null recording it only forwards, so files outside
// the folder behave the same but leave no trace.
class TRecordedFile : public platform::TForwardingFile {
 public:
  TRecordedFile(std::unique_ptr<platform::TFile> inner, int file,
                TRecordingFileSystem* recording)
      : TForwardingFile(std::move(inner)), file_(file), recording_(recording) {}

  // Logs only the `written` bytes the inner file reports, so a short write records what was
  // actually written, and a result of zero or less records nothing.
  int64_t Write(int64_t offset, const void* buffer, int64_t count) override {
    const int64_t written = Inner().Write(offset, buffer, count);
    if (written > 0 && recording_ != nullptr) {
      const auto* bytes = static_cast<const unsigned char*>(buffer);
      TFileEvent event = Event(TFileEvent::kWrite, file_);
      event.offset = offset;
      event.bytes.assign(bytes, bytes + written);
      recording_->Record(std::move(event));
    }
    return written;
  }
  // A truncation is logged only when it succeeds, with the new length kept in `offset`.
  bool Truncate(int64_t size) override {
    const bool done = Inner().Truncate(size);
    if (done && recording_ != nullptr) {
      TFileEvent event = Event(TFileEvent::kTruncate, file_);
      event.offset = size;
      recording_->Record(std::move(event));
    }
    return done;
  }
  // Only successful flushes become events, and each one is a possible cut point.
  bool Flush() override {
    const bool done = Inner().Flush();
    if (done && recording_ != nullptr) {
      recording_->Record(Event(TFileEvent::kFlush, file_));
    }
    return done;
  }

 private:
  // -1 when `recording_` is null.
  int file_;
  TRecordingFileSystem* recording_;  // nullptr: a file outside the folder
};

// Applies a write or a truncation to a file's bytes.
void Apply(const TFileEvent& event, std::vector<unsigned char>& bytes) {
  // Resizing also grows the file; the new bytes are zeros.
  if (event.kind == TFileEvent::kTruncate) {
    bytes.resize(static_cast<std::size_t>(event.offset));
    return;
  }
  // A write past the end zero-fills the gap; for example, 3 bytes at offset 20 into 10 bytes
  // resizes to 23, and bytes 10 to 19 are zeros.
  const auto end = static_cast<std::size_t>(event.offset) + event.bytes.size();
  if (bytes.size() < end) bytes.resize(end);
  std::copy(event.bytes.begin(), event.bytes.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(event.offset));
}

// The length of a file after an event, given its length before.
int64_t LengthAfter(const TFileEvent& event, int64_t length_before) {
  // Mirrors the length that Apply leaves, without copying any bytes.
  if (event.kind == TFileEvent::kTruncate) return event.offset;
  return std::max<int64_t>(
      length_before, event.offset + static_cast<int64_t>(event.bytes.size()));
}

// The pages an event changes, given the file's length before it.
std::pair<int64_t, int64_t> PagesOf(const TFileEvent& event,
                                    int64_t length_before) {
  // A truncation touches every page between the old and new length, both ends included; for
  // example, 10000 down to 3000 gives pages 0 to 2.
  if (event.kind == TFileEvent::kTruncate) {
    const int64_t low = std::min(length_before, event.offset);
    const int64_t high = std::max(length_before, event.offset);
    return {low / kPage, high / kPage};
  }
  // A logged write always has at least one byte, so end - 1 is never before `offset`.
  const int64_t end = event.offset + static_cast<int64_t>(event.bytes.size());
  return {event.offset / kPage, (end - 1) / kPage};
}

// A file at a cut: what its last flush left and what was written since.
struct TFileAtCut {
  std::vector<unsigned char> flushed;
  std::vector<const TFileEvent*> unflushed;
};

// The files by name after the events before `event`.
struct TFolderAtCut {
  std::map<std::string, int> names;
  std::map<int, TFileAtCut> files;
};

// Starts from the folder as the constructor found it, with those bytes counted as flushed, then
// replays the events before `event`; `event` past the end simply replays them all.
TFolderAtCut FolderAt(const TRecordingFileSystem& recording,
                      std::size_t event) {
  TFolderAtCut at;
  at.names = recording.FirstNames();
  for (const auto& [name, file] : at.names) {
    at.files[file].flushed = recording.Before().at(name);
  }
  const std::vector<TFileEvent>& events = recording.Events();
  for (std::size_t i = 0; i < event && i < events.size(); ++i) {
    const TFileEvent& e = events[i];
    switch (e.kind) {
      // A creation resets the file to empty with nothing queued.
      case TFileEvent::kCreate:
        at.names[e.path] = e.file;
        at.files[e.file] = {};
        break;
      // Only the name goes; the file's entry stays in `files`, so Build skips it but
      // UnflushedPages still counts its pages.
      case TFileEvent::kDelete:
        at.names.erase(e.path);
        break;
      case TFileEvent::kRename: {
        auto it = at.names.find(e.path);
        if (it == at.names.end()) break;
        const int file = it->second;
        at.names.erase(it);
        at.names[e.to] = file;
        break;
      }
      case TFileEvent::kWrite:
      case TFileEvent::kTruncate:
        // Keeps pointers into the recording's event vector, applied later in log order.
        at.files[e.file].unflushed.push_back(&e);
        break;
      case TFileEvent::kFlush: {
        TFileAtCut& file = at.files[e.file];
        for (const TFileEvent* w : file.unflushed) Apply(*w, file.flushed);
        file.unflushed.clear();
        break;
      }
      case TFileEvent::kMark:
        break;
    }
  }
  return at;
}

// The bytes of one file after a cut, each unflushed page at a content drawn
// from those it had since the flush.
std::vector<unsigned char> DrawPages(const TFileAtCut& file,
                                     std::mt19937& random) {
  struct TVersion {
    std::size_t after;  // events applied
    std::vector<unsigned char> bytes;
  };
  // Maps each page touched since the flush to its content after each event that touched it, tagged
  // with how many events had been applied by then.
  std::map<int64_t, std::vector<TVersion>> pages;
  std::vector<int64_t> lengths{static_cast<int64_t>(file.flushed.size())};
  std::vector<unsigned char> current = file.flushed;
  for (std::size_t j = 0; j < file.unflushed.size(); ++j) {
    const auto length_before = static_cast<int64_t>(current.size());
    Apply(*file.unflushed[j], current);
    lengths.push_back(static_cast<int64_t>(current.size()));
    const auto [first, last] = PagesOf(*file.unflushed[j], length_before);
    for (int64_t page = first; page <= last; ++page) {
      // Clamped to the current length, so a page that a truncation left past the end records empty
      // content.
      const auto from = std::min<std::size_t>(current.size(), page * kPage);
      const auto to = std::min<std::size_t>(current.size(), from + kPage);
      pages[page].push_back(
          {j + 1, std::vector<unsigned char>(current.begin() + from,
                                             current.begin() + to)});
    }
  }
  std::map<int64_t, const TVersion*> chosen;
  std::size_t latest = 0;
  for (const auto& [page, versions] : pages) {
    // Draws 0 to n for a page with n versions, where 0 keeps the flushed content.
    std::uniform_int_distribution<std::size_t> pick(0, versions.size());
    const std::size_t choice = pick(random);
    if (choice == 0) continue;  // the page as the flush left it
    chosen[page] = &versions[choice - 1];
    latest = std::max(latest, versions[choice - 1].after);
  }
  std::vector<unsigned char> bytes = file.flushed;
  // The length is the one after the latest chosen version; for example, flushed 4096 bytes, then a
  // write to 6000 and a truncation to 5000, with page 1 taking its second version, gives 5000. If
  // no page takes a later version, `latest` stays 0 and the length stays the flushed one.
  bytes.resize(static_cast<std::size_t>(lengths[latest]));
  for (const auto& [page, version] : chosen) {
    const auto from = static_cast<std::size_t>(page * kPage);
    // Copying stops at the chosen length, so a version longer than that length is cut short.
    for (std::size_t i = 0;
         i < version->bytes.size() && from + i < bytes.size(); ++i) {
      bytes[from + i] = version->bytes[i];
    }
  }
  return bytes;
}

}  // namespace

// ---- Recording ----

TRecordingFileSystem::TRecordingFileSystem(std::string folder)
    : folder_(std::move(folder)) {
  // Only regular files directly in the folder are taken, numbered in iteration order. Their keys
  // are bare file names, which match Name(path) only when `folder_` ends with a separator.
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    before_[name] = ReadWhole(entry.path());
    names_[name] = next_file_++;
  }
  first_names_ = names_;
}

// An unknown name gets a new number and a creation event, so replay treats it as empty.
int TRecordingFileSystem::FileOf(const std::string& path) {
  auto it = names_.find(Name(path));
  if (it != names_.end()) return it->second;
  // A file made behind the recording's back: taken as empty until written.
  const int file = next_file_++;
  names_[Name(path)] = file;
  events_.push_back(Event(TFileEvent::kCreate, file, Name(path)));
  return file;
}

std::unique_ptr<platform::TFile> TRecordingFileSystem::Open(
    const std::string& path, platform::TFileAccess access,
    platform::TFileShare share) {
  std::unique_ptr<platform::TFile> file =
      platform::OsFileSystem().Open(path, access, share);
  // Files outside the folder are still wrapped, but with no recording.
  if (!Recorded(path)) {
    return std::make_unique<TRecordedFile>(std::move(file), -1, nullptr);
  }
  return std::make_unique<TRecordedFile>(std::move(file), FileOf(path), this);
}

std::unique_ptr<platform::TFile> TRecordingFileSystem::Create(
    const std::string& path, platform::TFileShare share) {
  std::unique_ptr<platform::TFile> file =
      platform::OsFileSystem().Create(path, share);
  if (!Recorded(path)) {
    return std::make_unique<TRecordedFile>(std::move(file), -1, nullptr);
  }
  // A creation always gets a new number, even over an existing name, so replay drops the old
  // file's content from that name.
  const int id = next_file_++;
  names_[Name(path)] = id;
  events_.push_back(Event(TFileEvent::kCreate, id, Name(path)));
  return std::make_unique<TRecordedFile>(std::move(file), id, this);
}

bool TRecordingFileSystem::Exists(const std::string& path) const {
  return platform::OsFileSystem().Exists(path);
}

bool TRecordingFileSystem::Delete(const std::string& path) {
  if (!platform::OsFileSystem().Delete(path)) return false;
  // The event carries only the name, because FolderAt resolves deletions by path.
  if (Recorded(path)) {
    names_.erase(Name(path));
    events_.push_back(Event(TFileEvent::kDelete, -1, Name(path)));
  }
  return true;
}

bool TRecordingFileSystem::Rename(const std::string& from,
                                  const std::string& to) {
  if (!platform::OsFileSystem().Rename(from, to)) return false;
  // FileOf may log a creation first if `from` was never seen.
  if (Recorded(from) && Recorded(to)) {
    const int file = FileOf(from);
    names_.erase(Name(from));
    names_[Name(to)] = file;
    TFileEvent event = Event(TFileEvent::kRename, file, Name(from));
    event.to = Name(to);
    events_.push_back(std::move(event));
  }
  return true;
}

void TRecordingFileSystem::Mark(const std::string& text) {
  // The text rides in `path`; FolderAt ignores marks and MarksBefore collects them.
  events_.push_back(Event(TFileEvent::kMark, -1, text));
}

// ---- Replaying ----

TPowerCut::TPowerCut(const TRecordingFileSystem& recording)
    : recording_(recording) {}

// A cut at a flush's own index keeps the events before it, so that flush is lost; the final point
// keeps every event.
std::vector<std::size_t> TPowerCut::CutPoints() const {
  std::vector<std::size_t> points;
  const std::vector<TFileEvent>& events = recording_.Events();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == TFileEvent::kFlush) points.push_back(i);
  }
  points.push_back(events.size());
  return points;
}

std::vector<std::string> TPowerCut::MarksBefore(std::size_t event) const {
  std::vector<std::string> marks;
  const std::vector<TFileEvent>& events = recording_.Events();
  for (std::size_t i = 0; i < event && i < events.size(); ++i) {
    if (events[i].kind == TFileEvent::kMark) marks.push_back(events[i].path);
  }
  return marks;
}

// Counts distinct pages per file and sums them over files, so a page written twice counts once.
std::size_t TPowerCut::UnflushedPages(std::size_t event) const {
  const TFolderAtCut at = FolderAt(recording_, event);
  std::size_t count = 0;
  for (const auto& [id, file] : at.files) {
    std::set<int64_t> pages;
    auto length = static_cast<int64_t>(file.flushed.size());
    for (const TFileEvent* w : file.unflushed) {
      const auto [first, last] = PagesOf(*w, length);
      for (int64_t page = first; page <= last; ++page) pages.insert(page);
      length = LengthAfter(*w, length);
    }
    count += pages.size();
  }
  return count;
}

void TPowerCut::Build(std::size_t event, TChoice choice, std::mt19937& random,
                      const std::string& folder) const {
  const TFolderAtCut at = FolderAt(recording_, event);
  // The folder is emptied and rebuilt, and only the names current at the cut are written. `folder
  // + name` needs the trailing separator.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& [name, id] : at.names) {
    const TFileAtCut& file = at.files.at(id);
    std::vector<unsigned char> bytes;
    switch (choice) {
      case kNoneWritten:
        bytes = file.flushed;
        break;
      case kAllWritten:
        bytes = file.flushed;
        for (const TFileEvent* w : file.unflushed) Apply(*w, bytes);
        break;
      case kRandom:
        // Pages are drawn file by file in name order from one generator, so the same seed rebuilds
        // the same folder.
        bytes = DrawPages(file, random);
        break;
    }
    std::ofstream out(folder + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace testing_support
