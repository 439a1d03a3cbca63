/*
 * Sends the export's bytes through a buffer into a temporary file beside the target. Commit
 * renames that file over the target. If the object is destroyed without a successful Commit, the
 * temporary file is deleted instead.
 */
#include "app/core/export_file.h"

#include "platform/files.h"

namespace app {

TExportFile::TExportFile(std::string file_name)
    : file_name_(std::move(file_name)) {
  platform::CheckWritableName(file_name_);
  temp_name_ = file_name_ + "." + platform::IntToStr(platform::ProcessId()) +
               "." + platform::UnpredictableName() + ".tmp";
  file_ = std::make_unique<platform::TTextFile>(temp_name_);
  buffer_.resize(kBufferSize);
}

TExportFile::~TExportFile() {
  if (!committed_) Discard();
}

void TExportFile::MakeRoom(std::size_t most) {
  Drain();
  // A request larger than the buffer grows the buffer, so Room always returns space for `most`
  // bytes.
  if (most > buffer_.size()) buffer_.resize(most);
}

void TExportFile::Drain() {
  if (used_ == 0) return;
  file_->Write(buffer_.data(), used_);
  used_ = 0;
}

void TExportFile::Commit() {
  Drain();
  file_->Close();
  platform::ReplaceFile(temp_name_, file_name_);
  // This is set only after the rename succeeds, so if Commit throws, the destructor still deletes
  // the temporary file.
  committed_ = true;
}

void TExportFile::Discard() {
  file_.reset();
  platform::DeleteFile(temp_name_);
}

}  // namespace app
