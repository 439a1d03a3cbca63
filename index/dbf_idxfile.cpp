// Opening, creating and closing index files; the tag table and tag headers.
// The byte layouts are described in dbf_idxfile.h and dbf_idxpage.h.
#include "index/dbf_idxfile.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

#include "index/dbf_idxstr.h"
#include "pager/dbf_common.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace idx {

namespace {

using pager::CheckIndexLanguage;
using pager::CollationOf;
using pager::GetLE16;
using pager::GetLE32;
using pager::PutLE16;
using pager::PutLE32;
using pager::TCollation;
using pager::TLanguageCheck;

constexpr int kBlockSize = 512;
constexpr int kMdxHeaderSize = 2048;
constexpr int kNdxHeaderSize = 512;
// Tag entry lengths that new files get: dBase IV 32 bytes, level 7 43
// bytes (a 33-byte name). Entries of 43 bytes or more are read with the
// long name whatever the layout byte says; shorter ones with the short one.
constexpr int kNewEntryLength4 = 32;
constexpr int kNewEntryLength7 = 43;
constexpr int kLongNameEntry = 43;
constexpr int kShortestEntry = 21;
constexpr int kNewTagSlots = 48;
constexpr int kNewPageSize = 1024;

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

int RoundUp4(int n) { return (n + 3) & ~3; }

void PutDate(unsigned char* at) {
  int year, month, day;
  platform::DecodeDate(platform::Date(), year, month, day);
  at[0] = static_cast<unsigned char>((year - 1900) & 0xFF);
  at[1] = static_cast<unsigned char>(month);
  at[2] = static_cast<unsigned char>(day);
}

std::string ExpressionOf(const unsigned char* header) {
  const char* text =
      reinterpret_cast<const char*>(header + tag_header::kExpression);
  return std::string(text, strnlen(text, tag_header::kExpressionSize));
}

// The condition of a production tag header ("" for none).
std::string ConditionOf(const unsigned char* header) {
  if (header[tag_header::kHasCondition] == 0) return {};
  const char* text =
      reinterpret_cast<const char*>(header + tag_header::kCondition);
  std::string condition(text, strnlen(text, tag_header::kConditionSize));
  return std::string(platform::Trim(condition));
}

// An expression in upper case, its text literals ('...' and "...") kept
// as written: they are values, and a rebuild from the upper-cased text
// must give the keys the tree holds.
std::string UpperOutsideLiterals(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  char closing = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const char c = end ? '\0' : text[i];
    if (closing == 0 && (end || c == '\'' || c == '"')) {
      out += platform::AnsiUpperCase(text.substr(from, i - from));
      from = i;
      closing = c;
    } else if (closing != 0 && (end || c == closing)) {
      out += text.substr(from, end ? i - from : i + 1 - from);
      from = i + 1;
      closing = 0;
    }
  }
  return out;
}

// The dotted word at `text[at]` ('.'), upper-cased, or "" when there is
// none.
std::string DottedWordAt(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() &&
         std::isalpha(static_cast<unsigned char>(text[end]))) {
    ++end;
  }
  if (end == at + 1 || end >= text.size() || text[end] != '.') return {};
  return AsciiUpper(text.substr(at, end - at + 1));
}

}  // namespace

std::string ConditionForCompiler(std::string_view condition) {
  static const std::pair<const char*, const char*> kWords[] = {
      {".NOT.", " NOT "}, {".AND.", " AND "},     {".OR.", " OR "},
      {".T.", "(1 = 1)"}, {".TRUE.", "(1 = 1)"},  {".Y.", "(1 = 1)"},
      {".F.", "(1 = 0)"}, {".FALSE.", "(1 = 0)"}, {".N.", "(1 = 0)"},
  };
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < condition.size(); ++i) {
    const char c = condition[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.') {
      const std::string word = DottedWordAt(condition, i);
      auto match =
          std::find_if(std::begin(kWords), std::end(kWords),
                       [&word](const auto& w) { return word == w.first; });
      if (match != std::end(kWords)) {
        out += match->second;
        i += word.size() - 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

TIndexFile::TIndexFile(TIndexTable* table) : table_(table) {
  assert(table_ != nullptr);
  SetDbaseLocks(false);
  SetRecordsAfterHeader(false);
}

TIndexFile::~TIndexFile() {
  try {
    CloseIndex();
  } catch (...) {
    // Closing only writes pages; a failed write already set the flag.
  }
}

void TIndexFile::Corrupt(const std::string& detail) const {
  throw pager::EDbfError(
      platform::FormatText(kStrIndexCorrupt, {FileName(), detail}));
}

void TIndexFile::CheckWalkLength() {
  // Every page takes at least one 512-byte block; the margin covers a path
  // loaded before the walk started.
  walk_limit_ = StreamSize() / 512 + 64;
  if (walk_loads_ > walk_limit_) {
    Corrupt(platform::FormatText(kStrWalkTooLong,
                                 {platform::IntToStr(walk_loads_)}));
  }
}

// ---- Pages of the file
// ------------------------------------------------------------

void TIndexFile::ReadPage(int32_t page, unsigned char* buffer) {
  if (const unsigned char* held = held_pages_.Find(page)) {
    std::memcpy(buffer, held, static_cast<size_t>(FilePageSize()));
    return;
  }
  if (cache_in_use_) {
    if (const unsigned char* kept = page_cache_.Find(page)) {
      std::memcpy(buffer, kept, static_cast<size_t>(FilePageSize()));
      return;
    }
  }
  if (page <= 0 ||
      ReadRecord(page, buffer) < static_cast<int32_t>(FilePageSize())) {
    Corrupt(
        platform::FormatText(kStrPageOutOfFile, {platform::IntToStr(page)}));
  }
  if (cache_in_use_) page_cache_.Put(page, buffer);
}

bool TIndexFile::HoldsWrites() const {
  return mark_on_disk_ && !IsShared() && Markable(Mode());
}

bool TIndexFile::WriteHeldPages() {
  if (held_pages_.Empty()) return true;
  const bool ok = held_pages_.WriteOut(
      BlocksPerPage(),
      [this](int32_t first, const unsigned char* bytes, int64_t count) {
        return WriteBytes(PageOffset(first), bytes, count) == count;
      });
  // The pages stay held: reads still see them, the next Flush tries again,
  // and the mark stays meanwhile.
  if (!ok) SetWriteError();
  return ok;
}

void TIndexFile::WritePageBytes(int32_t page, const unsigned char* buffer) {
  if (page > 0 && HoldsWrites()) {
    held_pages_.Put(page, buffer, FilePageSize());
    if (held_pages_.Full()) WriteHeldPages();
    return;
  }
  WriteRecord(page, buffer);
  // Under the tree lock the page as written is the page as the file holds
  // it; a page that failed to be written is read from the file again.
  if (cache_in_use_ && !WriteError()) {
    page_cache_.Put(page, buffer);
  } else {
    page_cache_.Drop(page);
  }
}

// Pages change only under the tree lock, which keeps every other handle
// out of the trees: a page needs its own lock only without it.
void TIndexFile::LockPageRegion(int32_t page) {
  if (page > 0 && !tree_lock_held_) LockRecord(page, true);
}

void TIndexFile::UnlockPageRegion(int32_t page) {
  if (page > 0 && !tree_lock_held_) UnlockRecord(page);
}

// ---- Opening
// -----------------------------------------------------------------------

void TIndexFile::SetUpGeometry() {
  std::string ext = AsciiUpper(platform::ExtractFileExt(FileName()));
  bool production = ext == ".MDX";
  SetHeaderOffset(0);
  SetHeaderSize(production ? kMdxHeaderSize : kNdxHeaderSize);
  SetRecordSize(production ? 1024 : 512);
  SetPageSize(kBlockSize);
  if (!IsCreateMode()) ReadHeader();
  if (!production) {
    format_ = ifNdx;
  } else if (IsCreateMode()) {
    bool level7 = table_->Version() == pager::kVersionDBase7;
    format_ = level7 ? ifMdx7 : ifMdx4;
  } else {
    format_ = Header()[mdx_header::kLayout] == mdx_header::kLayoutDBase7
                  ? ifMdx7
                  : ifMdx4;
  }
  ChooseTagAccessors(IsCreateMode() || !production
                         ? NewEntryLength()
                         : Header()[mdx_header::kTagEntryLength]);
  for (TTagSlot& slot : slots_) slot.header.assign(production ? 1024 : 0, 0);
}

void TIndexFile::OpenIndex() {
  if (opened_) return;
  OpenFile();
  try {
    work_recno_ = 0;
    disk_end_ = -1;
    grown_from_ = -1;
    others_wrote_ = true;
    keys_maintained_ = true;
    not_opened_ = false;
    held_tag_header_page_ = -1;
    current_header_page_ = 0;
    current_slot_ = -1;
    current_name_.clear();
    range_active_ = false;
    put_aside_slot_ = -1;
    change_depth_ = 0;
    change_left_ = false;
    mark_on_disk_ = false;
    pending_on_disk_ = false;
    pending_stale_ = false;
    present_ = false;
    recovering_ = false;
    page_cache_.Invalidate();
    held_pages_.Clear();
    SetUpGeometry();
    if (format_ == ifNdx) {
      CreateSlotObjects(0);
      current_slot_ = 0;
      collation_ = TCollation::ByteWise();
    }
    if (IsCreateMode()) {
      std::fill(Header(), Header() + HeaderSize(), 0);
      WriteNewHeader();
    } else if (format_ != ifNdx) {
      TLanguageCheck check = CheckIndexLanguage(
          table_->LanguageDriver() & 0xFF,
          Header()[mdx_header::kLanguageDriver], on_locale_error_);
      collation_ = check.collation;
      keys_maintained_ = !check.NoEdit();
      if (check.NotOpened()) {
        not_opened_ = true;
        CloseSlots();
        CloseFile();
        return;
      }
    }
    // Under the tree lock no live writer is half-way through a change: a
    // change mark now was left by one that died, and a pending mark that no
    // live writer vouches for by a power cut or a death (crash recovery
    // above).
    TTreeGuard guard(this);
    bool recover = false;
    if (!IsCreateMode()) {
      pending_on_disk_ = PendingMarked();
      pending_stale_ = PendingLeftBehind(pending_on_disk_);
      recover = keys_maintained_ && Mode() != pager::pfReadOnly &&
                (ChangeMarked() || pending_stale_);
      LoadTags(recover);
    }
    SetUpdateMode(umAll);
    opened_ = true;
    if (recover) RebuildTags();
    // Trees this handle found sound, or made so: it vouches for the
    // pending mark from now on.
    if (!pending_stale_) JoinWriters();
  } catch (...) {
    CloseSlots();
    CloseFile();
    throw;
  }
}

void TIndexFile::CreateSlotObjects(int slot) {
  TTagSlot& s = slots_[slot];
  if (s.compiler == nullptr) s.compiler = table_->NewKeyCompiler();
  if (s.root != nullptr) {
    s.root->Clear();
  } else if (format_ == ifNdx) {
    s.root = std::make_unique<TNdxPage>(this, s.geometry.get());
  } else {
    s.root = std::make_unique<TMdxPage>(this, s.geometry.get());
  }
}

int TIndexFile::TagEntryLength() const {
  return format_ == ifNdx ? 0 : Header()[mdx_header::kTagEntryLength];
}

void TIndexFile::ChooseTagAccessors(int entry_length) {
  if (entry_length >= kLongNameEntry) {
    tag_accessor_ = std::make_unique<TMdx7Tag>();
    scratch_tag_ = std::make_unique<TMdx7Tag>();
  } else {
    tag_accessor_ = std::make_unique<TMdx4Tag>();
    scratch_tag_ = std::make_unique<TMdx4Tag>();
  }
}

int TIndexFile::NewEntryLength() const {
  return format_ == ifMdx7 ? kNewEntryLength7 : kNewEntryLength4;
}

// The 2048-byte header holds the preamble and as many entries as fit
// behind it: 47 of 32 bytes, 34 of 43 bytes.
int TIndexFile::MaxTagsInHeader() const {
  int length = TagEntryLength();
  if (format_ == ifNdx) return 1;
  if (length < kShortestEntry) return 0;
  return std::min(kMaxTags,
                  (kMdxHeaderSize - mdx_header::kTagTable) / length - 1);
}

TIndexTag& TIndexFile::TagEntry(TIndexTag& accessor, int slot) {
  int length = TagEntryLength();
  accessor.SetEntry(Header() + mdx_header::kTagTable + length + length * slot);
  return accessor;
}

unsigned char* TIndexFile::SlotHeader(int slot) {
  return format_ == ifNdx ? Header() : slots_[slot].header.data();
}

unsigned char* TIndexFile::CurrentHeader() {
  return SlotHeader(current_slot_ < 0 ? 0 : current_slot_);
}

const unsigned char* TIndexFile::CurrentHeader() const {
  int slot = current_slot_ < 0 ? 0 : current_slot_;
  return format_ == ifNdx ? Header() : slots_[slot].header.data();
}

void TIndexFile::LoadTags(bool tolerant) {
  ReadHeader();
  if (format_ == ifNdx) {
    LoadTagSlot(0, tolerant);
    DecodeCurrentTag();
    return;
  }
  int count = GetLE16(Header() + mdx_header::kTagCount);
  if (count > 0 && count > MaxTagsInHeader()) {
    Corrupt(platform::FormatText(kStrBadTagCount, {platform::IntToStr(count)}));
  }
  if (tolerant) {
    DropUnwrittenTags();
    count = GetLE16(Header() + mdx_header::kTagCount);
  }
  for (int i = 0; i < count; ++i) LoadTagSlot(i, tolerant);
}

void TIndexFile::DropUnwrittenTags() {
  std::vector<unsigned char> page(static_cast<size_t>(FilePageSize()));
  for (int slot = GetLE16(Header() + mdx_header::kTagCount); slot-- > 0;) {
    const int32_t at = TagEntry(*scratch_tag_, slot).HeaderPage();
    const bool written = at > 0 &&
                         ReadRecord(at, page.data()) == FilePageSize() &&
                         std::any_of(page.begin(), page.end(),
                                     [](unsigned char b) { return b != 0; });
    if (!written) RemoveTagListing(slot);
  }
}

void TIndexFile::LoadTagSlot(int slot, bool tolerant) {
  TTagSlot& s = slots_[slot];
  std::string name = "0";
  if (format_ != ifNdx) {
    TIndexTag& entry = TagEntry(*scratch_tag_, slot);
    name = entry.Name();
    int32_t page = entry.HeaderPage();
    if (page <= 0) {
      Corrupt(platform::FormatText(kStrBadTagPage,
                                   {name, platform::IntToStr(page)}));
    }
    ReadPage(page, s.header.data());
  }
  CreateSlotObjects(slot);
  unsigned char* header = SlotHeader(slot);
  CheckTagGeometry(slot, header);
  int32_t root = static_cast<int32_t>(GetLE32(header + tag_header::kRoot));
  try {
    s.root->LoadPage(root);
  } catch (const pager::ELockTimeout&) {
    throw;  // a busy page is no damaged one
  } catch (const pager::EDbfError&) {
    if (!tolerant) throw;
    s.root->Clear();
  }
  StartWalk();
  s.root->GoFirst();
  std::string expression = ExpressionOf(header);
  s.key_error.clear();
  s.condition.reset();
  if (expression.empty()) return;
  try {
    s.compiler->SetExpression(expression);
  } catch (const std::exception& e) {
    // One tag this program cannot evaluate (a function it does not know)
    // must not take the file's other tags with it.
    s.key_error = platform::FormatText(
        kStrTagKeyUnusable,
        {name, platform::ExtractFileName(FileName()), expression, e.what()});
    return;
  }
  LoadCondition(slot, name);
}

// A condition this program cannot evaluate leaves the tag readable, as an
// unusable key expression does: changing records would need it.
void TIndexFile::LoadCondition(int slot, const std::string& name) {
  if (format_ == ifNdx) return;
  TTagSlot& s = slots_[slot];
  std::string condition = ConditionOf(s.header.data());
  if (condition.empty()) return;
  try {
    s.condition = CompileCondition(condition);
  } catch (const std::exception& e) {
    s.key_error = platform::FormatText(
        kStrTagConditionUnusable,
        {name, platform::ExtractFileName(FileName()), condition, e.what()});
  }
}

std::unique_ptr<TKeyCompiler> TIndexFile::CompileCondition(
    const std::string& condition) {
  std::unique_ptr<TKeyCompiler> compiler = table_->NewConditionCompiler();
  compiler->SetExpression(ConditionForCompiler(condition));
  if (compiler->ResultType() != expr::etLogical) {
    throw pager::EDbfError(
        platform::FormatText(kStrConditionNotLogical, {condition}));
  }
  return compiler;
}

std::string TIndexFile::TagKeyError(int slot) const {
  if (slot < 0 || slot >= TagCount()) return {};
  return slots_[format_ == ifNdx ? 0 : slot].key_error;
}

std::string TIndexFile::WritesRefused() const {
  for (int i = 0; i < TagCount(); ++i) {
    if (!slots_[i].key_error.empty()) return slots_[i].key_error;
  }
  return {};
}

// Sizes come from disk: a key longer than 100 bytes in a header whose page
// cannot hold its maximum is read as 100 (what dBase does); anything else
// that would put entries outside a page is refused.
void TIndexFile::CheckTagGeometry(int slot, unsigned char* header) {
  TTagGeometry& g = *slots_[slot].geometry;
  int links = format_ == ifNdx ? 8 : 4;
  int room = FilePageSize() - PageHeaderSize();
  g.key_length = GetLE16(header + tag_header::kKeyLength);
  g.max_keys = GetLE16(header + tag_header::kMaxKeys);
  g.key_rec_len = GetLE16(header + tag_header::kKeyRecordLength);
  // The sizes are 16-bit: their product can pass the range of an int.
  const auto page_bytes = [&g] {
    return static_cast<int64_t>(g.max_keys) * g.key_rec_len;
  };
  if (page_bytes() > FilePageSize() && g.key_length > kMaxKeyLength) {
    g.key_length = kMaxKeyLength;
    g.key_rec_len = RoundUp4(g.key_length + links);
    g.max_keys = room / g.key_rec_len;
    PutLE16(header + tag_header::kKeyLength,
            static_cast<uint16_t>(g.key_length));
    PutLE16(header + tag_header::kMaxKeys, static_cast<uint16_t>(g.max_keys));
    PutLE16(header + tag_header::kKeyRecordLength,
            static_cast<uint16_t>(g.key_rec_len));
  }
  if (g.key_length > kMaxKeyLength || g.key_rec_len < g.key_length + links ||
      g.max_keys < 3 || page_bytes() > room) {
    Corrupt(platform::FormatText(
        kStrBadTagHeader, {format_ == ifNdx ? FileName() : TagNameAt(slot),
                           platform::IntToStr(g.key_length)}));
  }
}

void TIndexFile::DecodeCurrentTag() {
  const unsigned char* h = CurrentHeader();
  unsigned char options = h[tag_header::kOptions];
  descending_ = (options & tag_header::kDescending) != 0;
  if (options & tag_header::kDistinct) {
    unique_mode_ = umDistinct;
  } else if (options & tag_header::kUnique) {
    unique_mode_ = umUnique;
  } else {
    unique_mode_ = umNone;
  }
  char type = KeyType();
  int length = Geometry().key_length;
  if (type == 'C') {
    key_compare_ = kcText;
  } else if (type != 'N' && type != 'F' && type != 'D') {
    key_compare_ = kcBytes;
  } else if (length == 8 || (format_ == ifNdx && length > 8)) {
    key_compare_ = kcDouble;
  } else {
    // A numeric key too short for its layout (a damaged header) is
    // compared byte by byte, within its length.
    key_compare_ = length >= 10 ? kcDecimal : kcBytes;
  }
}

char TIndexFile::KeyType() const {
  const unsigned char* h = CurrentHeader();
  char type = static_cast<char>(h[tag_header::kKeyType]);
  if (format_ == ifNdx && type != 'C' && type != 'N' && type != 'D' &&
      type != 'F') {
    // Older single indexes keep only the numeric flag.
    type = GetLE16(h + tag_header::kNumeric) != 0 ? 'N' : 'C';
  }
  return type;
}

const TTagGeometry& TIndexFile::Geometry() const {
  return *slots_[current_slot_ < 0 ? 0 : current_slot_].geometry;
}

std::string TIndexFile::Expression() const {
  return ExpressionOf(CurrentHeader());
}

std::string TIndexFile::Condition() const {
  if (format_ == ifNdx || current_slot_ < 0) return {};
  return ConditionOf(CurrentHeader());
}

bool TIndexFile::InCondition(int32_t recno, const unsigned char* record) {
  if (current_slot_ < 0 || format_ == ifNdx) return true;
  TKeyCompiler* condition = slots_[current_slot_].condition.get();
  if (condition == nullptr) return true;
  condition->SetRecordNumber(recno);
  const char* value = condition->ExtractFromRecord(record);
  return value != nullptr && *value != 0;
}

TKeyCompiler* TIndexFile::KeyCompiler() const {
  return current_slot_ < 0 ? nullptr : slots_[current_slot_].compiler.get();
}

TIndexPage* TIndexFile::Root() const {
  return slots_[current_slot_ < 0 ? 0 : current_slot_].root.get();
}

TIndexPage* TIndexFile::LeafPage() const { return Root()->Leaf(); }

// ---- Creating
// ------------------------------------------------------------------------

void TIndexFile::WriteNewHeader() {
  if (format_ == ifNdx) {
    StartEmptyTree();
    SetRecordCount(
        static_cast<int32_t>(GetLE32(Header() + tag_header::kAllocation)));
    return;
  }
  Flush();
  unsigned char* h = Header();
  std::fill(h, h + kMdxHeaderSize, 0);
  h[mdx_header::kLayout] =
      format_ == ifMdx7 ? mdx_header::kLayoutDBase7 : mdx_header::kLayoutDBase4;
  PutDate(h + mdx_header::kCreated);
  std::string base =
      platform::ExtractFileName(platform::ChangeFileExt(FileName(), ""));
  std::memcpy(h + mdx_header::kTableName, base.data(),
              std::min<size_t>(base.size(), mdx_header::kTableNameSize - 1));
  PutLE16(h + mdx_header::kBlocksPerPage, kNewPageSize / kBlockSize);
  PutLE16(h + mdx_header::kPageSize, kNewPageSize);
  h[mdx_header::kProduction] = 1;
  h[mdx_header::kTagSlots] = kNewTagSlots;
  h[mdx_header::kTagEntryLength] = static_cast<unsigned char>(NewEntryLength());
  int driver = table_->LanguageDriver() & 0xFF;
  h[mdx_header::kLanguageDriver] = static_cast<unsigned char>(driver);
  PutLE32(h + mdx_header::kNextFreeBlock, kMdxHeaderSize / kBlockSize);
  PutDate(h + mdx_header::kUpdated);
  h[mdx_header::kTagTableMark] = 1;
  collation_ = driver == 0
                   ? TCollation::ByteWise()
                   : CollationOf(driver).value_or(TCollation::ByteWise());
  HeaderChanged();
  WriteHeader();
  SetRecordCount(static_cast<int32_t>(GetLE32(h + mdx_header::kNextFreeBlock)));
}

// The tree lock is the page-0 region. A read-only handle takes it shared:
// it keeps writers out, not other readers. Where no lock can be had at all
// (a file system without locks) nobody holds one, and the handle goes on
// without it.
TIndexFile::TTreeGuard::TTreeGuard(TIndexFile* file, bool wait) : file_(file) {
  if (!file_->IsShared() || !file_->Active()) return;
  if (file_->tree_lock_depth_ > 0) {
    ++file_->tree_lock_depth_;
    taken_ = true;
    return;
  }
  // A wait that runs out throws before anything is held.
  bool locked = file_->LockRecord(0, wait, file_->Mode() != pager::pfReadOnly);
  if (!locked && !wait && Markable(file_->Mode())) {
    busy_ = true;
    return;
  }
  ++file_->tree_lock_depth_;
  taken_ = true;
  file_->tree_lock_held_ = locked;
  file_->SetReadsCovered(locked);
  // The first holder after a writer died finds its change mark.
  try {
    file_->TreeLockTaken(locked);
  } catch (...) {
    Release();
    throw;
  }
}

TIndexFile::TTreeGuard::~TTreeGuard() {
  if (taken_) Release();
}

void TIndexFile::TTreeGuard::Release() {
  if (--file_->tree_lock_depth_ > 0) return;
  file_->TreeLockReleasing();
  file_->UnlockRecord(0);
  file_->tree_lock_held_ = false;
  file_->SetReadsCovered(false);
}

void TIndexFile::StartEmptyTree() {
  Flush();
  TTreeGuard guard(this);
  unsigned char* h = CurrentHeader();
  PutLE32(h + tag_header::kAllocation,
          static_cast<uint32_t>(HeaderSize() / kBlockSize));
  TIndexPage* root = Root();
  root->Clear();
  int32_t page = NewPageNumber();
  PutLE32(CurrentHeader() + tag_header::kRoot, static_cast<uint32_t>(page));
  WriteTagHeader();
  root->page_no_ = page;
  root->UpdateBounds();
  root->SetCurrent(0);
  root->SetModified();
  root->WritePage();
}

int32_t TIndexFile::NextFreePage() const {
  return static_cast<int32_t>(
      format_ == ifNdx ? GetLE32(CurrentHeader() + tag_header::kAllocation)
                       : GetLE32(Header() + mdx_header::kNextFreeBlock));
}

// Pages a change may take in each tag it touches: one a level and a new
// root, twice (the change and its undo). A tree of 1,024-byte pages seven
// levels deep holds more keys than any table has records.
constexpr int kSparePagesPerTag = 16;

bool TIndexFile::ReserveSpace() {
  no_space_ = false;
  // Within one change (an append, an edit and its undo) the first call
  // reserved for all of it.
  if (!Markable(Mode()) || (change_depth_ > 0 && space_reserved_)) return true;
  if (IsShared() && others_wrote_) {
    ReadHeader();
    disk_end_ = -1;
    others_wrote_ = false;
  }
  int tags = update_mode_ == umCurrent || format_ == ifNdx ? 1 : TagCount();
  int64_t spare = int64_t{tags} * kSparePagesPerTag * FilePageSize();
  int64_t needed = PageOffset(NextFreePage()) + spare;
  // Room for as many changes again, so that the file grows in steps.
  space_reserved_ = disk_end_ >= needed || GrowTo(needed, spare);
  no_space_ = !space_reserved_;
  return space_reserved_;
}

// Makes the file at least `end` bytes long with zeros after its end (a
// page past the next free one is free space to every reader); answers
// whether it is. Asks the system for the length first: in shared mode
// only the holder of the tree lock writes, so the answer stands.
bool TIndexFile::GrowTo(int64_t end, int64_t step) {
  disk_end_ = StreamSize();
  if (disk_end_ >= end) return true;
  // Pages counted far past the end were never written: the header lies.
  constexpr int64_t kMostGrowth = 16 << 20;
  if (end - disk_end_ > kMostGrowth) {
    Corrupt(platform::FormatText(kStrBadNextFree,
                                 {platform::IntToStr(NextFreePage())}));
  }
  if (grown_from_ < 0) grown_from_ = disk_end_;
  step = std::max(step, end - disk_end_);
  std::vector<unsigned char> zeros(static_cast<size_t>(step), 0);
  WriteBytes(disk_end_, zeros.data(), step);
  disk_end_ = StreamSize();
  return disk_end_ >= end;
}

int32_t TIndexFile::NewPageNumber() {
  TTreeGuard guard(this);
  if (IsShared()) ReadHeader();
  int32_t result = NextFreePage();
  // A page is counted in the header only once its bytes are on disk.
  int64_t end = PageOffset(result) + FilePageSize();
  if (Markable(Mode()) && disk_end_ < end &&
      !GrowTo(end, int64_t{kSparePagesPerTag} * FilePageSize())) {
    SetWriteError();
    throw pager::EDbfWriteError(kStrIndexDiskFull);
  }
  unsigned char* tag = CurrentHeader();
  if (format_ != ifNdx) {
    PutLE32(Header() + mdx_header::kNextFreeBlock,
            static_cast<uint32_t>(result + BlocksPerPage()));
    HeaderChanged();
  }
  PutLE32(tag + tag_header::kAllocation,
          GetLE32(tag + tag_header::kAllocation) + BlocksPerPage());
  WriteTagHeader();
  return result;
}

void TIndexFile::WriteTagHeader() {
  if (format_ == ifNdx) {
    HeaderChanged();
    return;
  }
  if (current_slot_ < 0) return;
  if (IsShared() && current_header_page_ > 0) {
    WritePageBytes(current_header_page_, CurrentHeader());
  } else {
    slots_[current_slot_].header_modified = true;
  }
}

void TIndexFile::ReadTagHeader() {
  if (format_ == ifNdx) {
    ReadHeader();
  } else if (current_header_page_ > 0) {
    ReadPage(current_header_page_, CurrentHeader());
  }
}

char TIndexFile::ResultKeyType(const std::string& expression) {
  std::unique_ptr<TKeyCompiler> compiler = table_->NewKeyCompiler();
  compiler->SetExpression(expression);
  switch (compiler->ResultType()) {
    case expr::etInteger:
    case expr::etLargeInteger:
    case expr::etFloat:
      return 'N';
    case expr::etText:
      return 'C';
    default:
      throw pager::EDbfError(kStrInvalidIndexType);
  }
}

void TIndexFile::AddTagEntry(const std::string& name, TIndexOptions options,
                             char key_type) {
  int n = GetLE16(Header() + mdx_header::kTagCount);
  if (Header()[mdx_header::kTagEntryLength] == 0) {
    Header()[mdx_header::kTagEntryLength] =
        static_cast<unsigned char>(NewEntryLength());
    ChooseTagAccessors(NewEntryLength());
  }
  if (n >= MaxTagsInHeader()) throw pager::EDbfError(kStrTooManyIndexes);
  CreateSlotObjects(n);
  std::fill(slots_[n].header.begin(), slots_[n].header.end(), 0);
  current_slot_ = n;
  current_header_page_ = 0;
  TIndexTag& entry = TagEntry(*tag_accessor_, n);
  bool long_names = TagEntryLength() >= kLongNameEntry;
  std::string stored = AsciiUpper(name).substr(0, long_names ? 32 : 10);
  entry.SetName(stored);
  entry.SetByte(TIndexTag::kKeyFormat, (options & ixExpression)
                                           ? TIndexTag::kFormatExpression
                                           : TIndexTag::kFormatField);
  for (int i = TIndexTag::kKeyFormat + 1; i < TIndexTag::kTwo; ++i) {
    entry.SetByte(i, 0);
  }
  entry.SetByte(TIndexTag::kTwo, 2);
  entry.SetByte(TIndexTag::kKeyType, static_cast<unsigned char>(key_type));
  HeaderChanged();
  current_name_ = name;
  int32_t page = NewPageNumber();
  TagEntry(*tag_accessor_, n).SetHeaderPage(page);
  current_header_page_ = page;
  PutLE16(Header() + mdx_header::kTagCount, static_cast<uint16_t>(n + 1));
  SetUpdateMode(umAll);
  HeaderChanged();
}

void TIndexFile::FillTagHeader(const std::string& expression,
                               TIndexOptions options, char key_type,
                               int key_length, const std::string& condition) {
  unsigned char* h = CurrentHeader();
  int links = format_ == ifNdx ? 8 : 4;
  TTagGeometry& g = *slots_[current_slot_].geometry;
  g.key_length = key_length;
  g.key_rec_len = RoundUp4(key_length + links);
  g.max_keys = (FilePageSize() - PageHeaderSize()) / g.key_rec_len;
  unsigned char& flags = h[tag_header::kOptions];
  flags = static_cast<unsigned char>(
      ((options & ixDescending) ? tag_header::kDescending : 0) |
      (key_type == 'C' ? tag_header::kCharacter : 0));
  h[tag_header::kUniqueMarker] = 0;
  if (options & ixPrimary) {
    flags |= tag_header::kDistinct | tag_header::kUnique;
    h[tag_header::kUniqueMarker] = tag_header::kMarkerDistinct;
  } else if (options & ixUnique) {
    flags |= tag_header::kUnique;
    h[tag_header::kUniqueMarker] = tag_header::kMarkerUnique;
  }
  h[tag_header::kKeyType] = static_cast<unsigned char>(key_type);
  PutLE16(h + tag_header::kSingleMark,
          format_ == ifNdx ? tag_header::kSingleIndexMark : 0);
  PutLE16(h + tag_header::kKeyLength, static_cast<uint16_t>(g.key_length));
  PutLE16(h + tag_header::kMaxKeys, static_cast<uint16_t>(g.max_keys));
  bool numeric = format_ == ifNdx
                     ? (key_type == 'N' || key_type == 'F' || key_type == 'D')
                     : key_type == 'D';
  PutLE16(h + tag_header::kNumeric, numeric ? 1 : 0);
  PutLE16(h + tag_header::kKeyRecordLength,
          static_cast<uint16_t>(g.key_rec_len));
  PutLE16(h + tag_header::kTwo, 2);
  h[tag_header::kReserved] = 0;
  // The expression, NUL-padded, and the zeros up to the byte that is 1.
  std::memset(h + tag_header::kExpression, 0,
              tag_header::kOne - tag_header::kExpression);
  std::memcpy(
      h + tag_header::kExpression, expression.data(),
      std::min<size_t>(expression.size(), tag_header::kExpressionSize - 1));
  h[tag_header::kOne] = 1;
  std::memset(h + tag_header::kTrailer, 0, tag_header::kTrailerSize);
  if (format_ == ifNdx) return;
  h[tag_header::kHasCondition] = condition.empty() ? 0 : 1;
  std::memset(h + tag_header::kCondition, 0, tag_header::kConditionSize);
  std::memcpy(h + tag_header::kCondition, condition.data(), condition.size());
}

void TIndexFile::AddTag(const std::string& name, const std::string& expression,
                        TIndexOptions options, const std::string& condition) {
  table_->RequireExclusive();
  // A longer expression would be cut in the header, and the cut text is no
  // longer the key the tree holds: refused before anything is written.
  if (expression.size() >= static_cast<size_t>(tag_header::kExpressionSize)) {
    throw pager::EDbfError(platform::FormatText(
        kStrExpressionTooLong,
        {platform::IntToStr(static_cast<int>(expression.size()))}));
  }
  char key_type = ResultKeyType(expression);
  // The condition is checked whole before the tag is listed.
  std::unique_ptr<TKeyCompiler> compiled;
  if (!condition.empty()) {
    if (format_ == ifNdx) throw pager::EDbfError(kStrNdxCondition);
    if (condition.size() >= static_cast<size_t>(tag_header::kConditionSize)) {
      throw pager::EDbfError(platform::FormatText(
          kStrConditionTooLong,
          {platform::IntToStr(static_cast<int>(condition.size()))}));
    }
    compiled = CompileCondition(condition);
  }
  if (range_active_) DropKeyRange();
  if (format_ != ifNdx) {
    AddTagEntry(name, options, key_type);
  } else {
    current_slot_ = 0;
    current_name_ = name;
  }
  TKeyCompiler& compiler = *slots_[current_slot_].compiler;
  compiler.SetExpression(expression);
  int key_length =
      key_type == 'C' ? compiler.KeyLength() : (format_ == ifNdx ? 8 : 12);
  // The tag header is whole before its first write: a tag listed in the
  // file has a usable header page or a blank one (DropUnwrittenTags).
  FillTagHeader(expression, options, key_type, key_length, condition);
  slots_[current_slot_].condition = std::move(compiled);
  slots_[current_slot_].key_error.clear();
  StartEmptyTree();
  DecodeCurrentTag();
}

// ---- Removing and selecting tags
// ------------------------------------------------------

void TIndexFile::RemoveTag(const std::string& name) {
  table_->RequireExclusive();
  if (format_ == ifNdx) {
    CloseIndex();
    DeleteFile();
    return;
  }
  int slot = TagSlot(name);
  if (slot >= 0) RemoveTagEntry(slot);
}

void TIndexFile::RemoveTagListing(int slot) {
  int count = GetLE16(Header() + mdx_header::kTagCount);
  int length = TagEntryLength();
  unsigned char* table = Header() + mdx_header::kTagTable + length;
  std::memmove(table + length * slot, table + length * (slot + 1),
               static_cast<size_t>(length) * (count - slot - 1));
  std::memset(table + length * (count - 1), 0, length);
  PutLE16(Header() + mdx_header::kTagCount, static_cast<uint16_t>(count - 1));
  HeaderChanged();
}

void TIndexFile::RemoveTagEntry(int slot) {
  int count = GetLE16(Header() + mdx_header::kTagCount);
  RemoveTagListing(slot);
  if (slots_[slot].root != nullptr) slots_[slot].root->Clear();
  std::rotate(slots_.begin() + slot, slots_.begin() + slot + 1,
              slots_.begin() + count);
  for (int i = slot; i < count - 1; ++i) slots_[i].header_modified = true;
  slots_[count - 1].header_modified = false;
  if (current_slot_ == slot) {
    UseTagAt(-1);
  } else if (current_slot_ > slot) {
    UseTagAt(current_slot_ - 1);
  }
  if (put_aside_slot_ == slot) put_aside_slot_ = -1;
  if (put_aside_slot_ > slot) --put_aside_slot_;
  SetUpdateMode(update_mode_);
}

int TIndexFile::TagCount() const {
  if (format_ == ifNdx) return 1;
  // The header is read again in shared mode: another program may have
  // written anything there, and the header holds MaxTagsInHeader at most.
  return std::min<int>(GetLE16(Header() + mdx_header::kTagCount),
                       MaxTagsInHeader());
}

std::string TIndexFile::TagNameAt(int slot) const {
  if (format_ == ifNdx || slot < 0 || slot >= TagCount()) return {};
  auto* self = const_cast<TIndexFile*>(this);
  return self->TagEntry(*self->scratch_tag_, slot).Name();
}

int TIndexFile::TagSlot(const std::string& name) const {
  if (format_ == ifNdx) return Active() ? 0 : -1;
  std::string wanted = AsciiUpper(name);
  for (int i = 0; i < TagCount(); ++i) {
    if (AsciiUpper(TagNameAt(i)) == wanted) return i;
  }
  return -1;
}

bool TIndexFile::FindTag(const std::string& name) const {
  return format_ != ifNdx && TagSlot(name) >= 0;
}

void TIndexFile::ListTags(std::vector<std::string>& names) const {
  if (format_ == ifNdx) return;
  for (int i = 0; i < TagCount(); ++i) names.push_back(TagNameAt(i));
}

void TIndexFile::UseTagAt(int slot) {
  if (slot < 0 || slot >= TagCount()) {
    current_slot_ = -1;
    current_name_.clear();
    current_header_page_ = 0;
    return;
  }
  current_slot_ = slot;
  if (format_ != ifNdx) {
    TIndexTag& entry = TagEntry(*tag_accessor_, slot);
    current_name_ = entry.Name();
    current_header_page_ = entry.HeaderPage();
  }
  DecodeCurrentTag();
}

void TIndexFile::UseTag(const std::string& name) {
  int slot = TagSlot(name);
  if (range_active_ && slot != current_slot_ && current_slot_ >= 0) {
    put_aside_slot_ = current_slot_;
    Root()->BackupBrackets();
    DropKeyRange();
  }
  if (slot < 0) return;
  UseTagAt(slot);
  if (format_ == ifNdx) current_name_ = name;
  if (slot == put_aside_slot_) {
    put_aside_slot_ = -1;
    Root()->RestoreBrackets();
    range_active_ = true;
    // The tree may have changed while the range was aside: find the
    // brackets again from the range keys.
    ReapplyKeyRange(false);
  }
}

void TIndexFile::DescribeTag(const std::string& name,
                             TTagDescription& description) {
  int previous = current_slot_;
  int slot = TagSlot(name);
  if (slot < 0) return;
  UseTagAt(slot);
  description.index_file =
      AsciiUpper(platform::Trim(format_ == ifNdx ? name : current_name_));
  description.sort_field = UpperOutsideLiterals(platform::Trim(Expression()));
  description.condition = Condition();
  description.options = ixExpression;
  if (descending_) description.options |= ixDescending;
  if (unique_mode_ == umUnique) description.options |= ixUnique;
  if (unique_mode_ == umDistinct) description.options |= ixPrimary;
  description.from_file = true;
  UseTagAt(previous);
}

void TIndexFile::SetUpdateMode(TIndexUpdateMode mode) {
  update_mode_ = mode;
  if (format_ == ifNdx || TagCount() < 2) update_mode_ = umCurrent;
}

// ---- Flushing and closing
// -------------------------------------------------------------

void TIndexFile::Flush() {
  if (!Active()) return;
  int count = format_ == ifNdx ? 1 : TagCount();
  for (int i = 0; i < count; ++i) {
    TTagSlot& s = slots_[i];
    if (format_ != ifNdx && s.header_modified) {
      int32_t page = TagEntry(*scratch_tag_, i).HeaderPage();
      if (page > 0) WritePageBytes(page, s.header.data());
      s.header_modified = false;
    }
    for (TIndexPage* p = s.root.get(); p != nullptr; p = p->Lower()) {
      p->WritePage();
    }
  }
  WriteHeldPages();
  WriteHeader();
  // Everything is on disk and no change is in flight: the file is clean.
  if (mark_on_disk_ && change_depth_ == 0 && !change_left_ && !WriteError()) {
    // A durable change clears its mark only once the table's records and
    // the trees are on the disk; if they cannot be pushed, the mark stays
    // and costs a rebuild later. Shared, the pending mark covers both (the
    // table pushes each record it posts).
    if (durable_ && !(IsShared() && pending_on_disk_) &&
        !(table_->PushToDisk(false) && SyncToDisk())) {
      return;
    }
    WriteChangeMark(false);
  }
}

void TIndexFile::AcquireExclusive() {
  Flush();
  held_pages_.Clear();
  page_cache_.Invalidate();
  TPagedFile::AcquireExclusive();
  ReloadAllTags();
}

void TIndexFile::ReleaseExclusive() {
  Flush();
  held_pages_.Clear();
  page_cache_.Invalidate();
  TPagedFile::ReleaseExclusive();
  ReloadAllTags();
}

void TIndexFile::ReloadAllTags() {
  if (!opened_ || !Active()) return;
  TTreeGuard guard(this);
  int previous = current_slot_;
  ReadHeader();
  int count = format_ == ifNdx ? 1 : TagCount();
  for (int i = 0; i < count; ++i) {
    UseTagAt(i);
    if (format_ == ifNdx) current_slot_ = 0;
    ReloadRoot();
    StartWalk();
    Root()->GoFirst();
  }
  UseTagAt(previous);
  if (format_ == ifNdx) current_slot_ = 0;
}

void TIndexFile::CloseSlots() {
  for (TTagSlot& s : slots_) {
    s.root.reset();
    s.compiler.reset();
    s.condition.reset();
    s.header.clear();
    s.header_modified = false;
  }
  tag_accessor_.reset();
  scratch_tag_.reset();
  current_slot_ = -1;
  current_name_.clear();
}

void TIndexFile::CloseIndex() {
  if (!Active()) {
    opened_ = false;
    return;
  }
  // Trees this handle may have left off the disk are pushed, and the
  // pending mark goes (another writer's is cleared too: the pushes cover
  // its pages as well).
  bool settled = false;
  if (pending_on_disk_) {
    try {
      Settle();
      settled = true;
    } catch (const pager::ELockTimeout&) {
      // The tree lock stayed busy: the mark stays for its holder to clear.
    }
  }
  if (!settled) Flush();
  TrimSpareSpace();
  CloseSlots();
  // Pages a failed write left held are lost with the handle; the mark they
  // kept on disk has the tags rebuilt.
  held_pages_.Clear();
  CloseFile();
  page_cache_.Invalidate();
  opened_ = false;
}

// The zeros ReserveSpace put after the last page go when the last writer
// closes: the file ends at its next free page again, as other programs
// write it. Only what this handle added is cut.
void TIndexFile::TrimSpareSpace() {
  if (grown_from_ < 0 || !Markable(Mode()) || WriteError() || !IsSoleWriter()) {
    return;
  }
  if (IsShared()) ReadHeader();
  int64_t end = std::max(grown_from_, PageOffset(NextFreePage()));
  if (StreamSize() > end) TruncateStream(end);
  grown_from_ = -1;
}

// ---- The table's name
// ------------------------------------------------------------------------

void TIndexFile::StoreTableName(const std::string& table) {
  if (format_ == ifNdx) return;
  unsigned char* name = Header() + mdx_header::kTableName;
  std::fill(name, name + mdx_header::kTableNameSize, 0);
  const std::string base =
      platform::ExtractFileName(platform::ChangeFileExt(table, ""));
  std::memcpy(name, base.data(),
              std::min<size_t>(base.size(), mdx_header::kTableNameSize - 1));
  HeaderChanged();
}

// ---- Files that are no index
// ------------------------------------------------------------------------

bool IsNotAProductionIndex(platform::TFileSystem& files,
                           const std::string& path) {
  unsigned char header[mdx_header::kProduction] = {};
  try {
    std::unique_ptr<platform::TFile> file =
        files.Open(path, platform::faRead, platform::fsDenyNone);
    if (file->Read(0, header, sizeof header).count !=
        static_cast<int64_t>(sizeof header)) {
      return file->Size() > 0;
    }
  } catch (const platform::EFOpenError&) {
    return false;
  }
  const int layout = header[mdx_header::kLayout];
  const int blocks = GetLE16(header + mdx_header::kBlocksPerPage);
  const int page_size = GetLE16(header + mdx_header::kPageSize);
  return (layout != mdx_header::kLayoutDBase4 &&
          layout != mdx_header::kLayoutDBase7) ||
         blocks == 0 || page_size != blocks * kBlockSize;
}

// ---- Tag definitions read from the bytes
// ------------------------------------------------------------------------

std::vector<TTagDefinition> ReadTagDefinitions(platform::TFileSystem& files,
                                               const std::string& mdx,
                                               std::vector<TLostTag>& lost) {
  std::string bytes;
  try {
    std::unique_ptr<platform::TFile> file =
        files.Open(mdx, platform::faRead, platform::fsDenyNone);
    bytes.resize(static_cast<size_t>(file->Size()));
    const auto size = static_cast<int64_t>(bytes.size());
    if (file->Read(0, bytes.data(), size).count != size) {
      throw pager::EDbfError(
          platform::FormatText("\"%s\" cannot be read whole", {mdx}));
    }
  } catch (const platform::EFOpenError& e) {
    throw pager::EDbfError(e.what());
  }
  if (bytes.size() < static_cast<size_t>(kMdxHeaderSize)) {
    throw pager::EDbfError(
        platform::FormatText("\"%s\" is too short to hold a tag table", {mdx}));
  }
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  const int entry_length = data[mdx_header::kTagEntryLength] != 0
                               ? data[mdx_header::kTagEntryLength]
                               : kNewEntryLength4;
  std::unique_ptr<TIndexTag> entry;
  if (entry_length >= kLongNameEntry) {
    entry = std::make_unique<TMdx7Tag>();
  } else {
    entry = std::make_unique<TMdx4Tag>();
  }
  const int count = GetLE16(data + mdx_header::kTagCount);
  std::vector<TTagDefinition> tags;
  for (int slot = 0; slot < count && slot < kMaxTags; ++slot) {
    const size_t at_entry = static_cast<size_t>(
        mdx_header::kTagTable + entry_length + entry_length * slot);
    if (at_entry + static_cast<size_t>(entry_length) > kMdxHeaderSize) break;
    entry->SetEntry(data + at_entry);
    std::string name = entry->Name();
    name.erase(name.find_last_not_of(' ') + 1);
    const int64_t page = entry->HeaderPage();
    const int64_t at = page * kBlockSize;
    if (name.empty() || page <= 0 ||
        at + tag_header::kTrailer + tag_header::kTrailerSize >
            static_cast<int64_t>(bytes.size())) {
      lost.push_back({name, "", "its tag header is not there"});
      continue;
    }
    auto text = [&](int offset, int size) {
      std::string value(bytes.data() + at + offset, static_cast<size_t>(size));
      value = value.substr(0, value.find('\0'));
      value.erase(value.find_last_not_of(' ') + 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    };
    TTagDefinition tag;
    tag.name = name;
    tag.expression = text(tag_header::kExpression, tag_header::kExpressionSize);
    if (data[at + tag_header::kHasCondition] != 0) {
      if (at + tag_header::kCondition + tag_header::kConditionSize >
          static_cast<int64_t>(bytes.size())) {
        lost.push_back({name, tag.expression, "its condition is not there"});
        continue;
      }
      tag.condition = text(tag_header::kCondition, tag_header::kConditionSize);
    }
    const unsigned char options = data[at + tag_header::kOptions];
    if (options & tag_header::kDescending) tag.options |= ixDescending;
    if ((options & tag_header::kUnique) && (options & tag_header::kDistinct)) {
      tag.options |= ixPrimary;
    } else if (options & tag_header::kUnique) {
      tag.options |= ixUnique;
    }
    tags.push_back(tag);
  }
  return tags;
}

}  // namespace idx
