// Message texts of the table layer (table file, dataset, field definitions),
// in one table: raising code and tests both use these constants. "%s", "%d"
// and "%x" are filled by platform::FormatText. The paged file's texts are in
// pager/dbf_pgstr.h, the index files' in index/dbf_idxstr.h.
#ifndef STORAGE_DBF_STR_H_
#define STORAGE_DBF_STR_H_

namespace storage {

// Table file.
inline constexpr char kStrInvalidDbfFile[] = "Invalid DBF file.";
// The same, then what is wrong and where (a sentence of its own).
inline constexpr char kStrInvalidDbfFileBecause[] = "Invalid DBF file. %s.";
inline constexpr char kStrInvalidFieldCount[] =
    "Invalid field count: %d (must be between 1 and 4095).";
inline constexpr char kStrRecordLocked[] = "Record locked.";
inline constexpr char kStrWriteError[] =
    "Error while writing occurred. (Disk full?)";
inline constexpr char kStrWriteIndexError[] =
    "Error while writing occurred; indexes probably corrupted. (Disk full?)";

// Memo files.
inline constexpr char kStrMemoFileMissing[] =
    "The memo file \"%s\" is missing: a memo cannot be stored.";
inline constexpr char kStrMemoUnusable[] =
    "The memo file \"%s\" has no usable block size: a memo cannot be stored.";
inline constexpr char kStrMemoEndMark[] =
    "A dBase III memo cannot hold the byte 0x1A at its end or before 0x1A "
    "or NUL (at byte %d of the text): it would end the memo there.";

// Record journals of dead writers.
inline constexpr char kStrJournalPastCount[] =
    "Record journal \"%s\" names record %s, past the table's %s records: "
    "an append that never finished; dropped.";
inline constexpr char kStrJournalSetAside[] =
    "Record journal \"%s\" is damaged (%s): set aside as \"%s\", not "
    "replayed.";
inline constexpr char kStrJournalNotUsed[] =
    "Record journal \"%s\" is damaged (%s): not used.";
inline constexpr char kStrJournalKept[] =
    "Record journal \"%s\": record %s could not be written again; the "
    "journal is kept.";

// Dataset.
inline constexpr char kStrIndexNotExists[] = "Index \"%s\" does not exist.";
inline constexpr char kStrFoxProTags[] =
    "FoxPro tables keep their tags in a .cdx file, which is not written "
    "here; a single index (.ndx) can be made instead.";

// Field definitions.
inline constexpr char kStrFieldTypeNotSupported[] =
    "Cannot create field \"%s\", VCL field type %x not supported by DBF.";

}  // namespace storage

#endif  // STORAGE_DBF_STR_H_
