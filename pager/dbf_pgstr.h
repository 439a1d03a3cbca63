// Message texts of the paged file, in one table: raising code and tests both
// use these constants. "%s" is filled by platform::FormatText.
#ifndef PAGER_DBF_PGSTR_H_
#define PAGER_DBF_PGSTR_H_

namespace pager {

inline constexpr char kStrFileNotFound[] = "Open: file not found: \"%s\".";
inline constexpr char kStrNeedExclusiveAccess[] =
    "Exclusive access is required for this operation.";
// "%s": the file's name, then the seconds waited.
inline constexpr char kStrLockTimeout[] =
    "\"%s\" is in use by another program: gave up after waiting %s s.";

}  // namespace pager

#endif  // PAGER_DBF_PGSTR_H_
