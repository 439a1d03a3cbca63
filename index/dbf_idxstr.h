// Message texts of the index files, in one table: raising code and tests use
// these constants. "%s" and "%d" are filled by platform::FormatText.
#ifndef INDEX_DBF_IDXSTR_H_
#define INDEX_DBF_IDXSTR_H_

namespace idx {

// Creating tags.
inline constexpr char kStrInvalidIndexType[] =
    "Invalid index type: can only be string or float.";
inline constexpr char kStrTooManyIndexes[] =
    "Can not create index: too many indexes in file.";
inline constexpr char kStrConditionNotLogical[] =
    "The condition \"%s\" of a tag must be true or false.";
inline constexpr char kStrConditionTooLong[] =
    "The condition of a tag holds at most 219 characters (%d given).";
inline constexpr char kStrExpressionTooLong[] =
    "The key expression of a tag holds at most 219 characters (%d given).";
inline constexpr char kStrNdxCondition[] =
    "A single index file holds no condition: use a tag of the production "
    "index.";

// Key maintenance. "\r\n" is part of the text.
inline constexpr char kStrKeyViolation[] =
    "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d "
    "Key='%s'.";

// Damaged files: raised as EDbfError when a header or page cannot be what
// the file claims.
// The table layer's own message for a write that found the disk full.
inline constexpr char kStrIndexDiskFull[] =
    "Error while writing occurred. (Disk full?)";
inline constexpr char kStrIndexCorrupt[] = "Index file \"%s\" is damaged: %s.";
inline constexpr char kStrBadNextFree[] =
    "its next free page %s lies far past the end of the file";
inline constexpr char kStrBadTagHeader[] =
    "tag %s has an impossible key geometry (key length %d)";
inline constexpr char kStrBadTagPage[] = "tag %s names header page %d";
inline constexpr char kStrPageOutOfFile[] = "page %d lies outside the file";
inline constexpr char kStrBadEntryCount[] = "page %d holds %d entries";
inline constexpr char kStrTreeTooDeep[] =
    "the tree is deeper than %d levels (a loop between pages?)";
inline constexpr char kStrWalkTooLong[] =
    "one walk read %d pages, more than the file holds (links of several "
    "entries lead to one page?)";
inline constexpr char kStrBadTagCount[] = "the header counts %d tags";

// A tag whose key expression cannot be evaluated here.
inline constexpr char kStrTagKeyUnusable[] =
    "Tag %s of \"%s\" cannot compute its key \"%s\": %s The table can be "
    "read with this index but not changed.";
inline constexpr char kStrTagConditionUnusable[] =
    "Tag %s of \"%s\" cannot evaluate its condition \"%s\": %s The table "
    "can be read with this index but not changed.";

}  // namespace idx

#endif  // INDEX_DBF_IDXSTR_H_
