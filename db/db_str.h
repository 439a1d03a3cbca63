// The dataset framework's message texts, in one table: raising code and tests
// both use these constants. "%s" and "%d" are filled by platform::FormatText.
// Errors a dataset raises about itself are prefixed with its component name
// and ": " when it has one (kStrComponentError).
#ifndef DB_DB_STR_H_
#define DB_DB_STR_H_

namespace db {

inline constexpr char kStrComponentError[] = "%s: %s";

// Dataset state.
inline constexpr char kStrDataSetOpen[] =
    "Cannot perform this operation on an open dataset";
inline constexpr char kStrDataSetClosed[] =
    "Cannot perform this operation on a closed dataset";
inline constexpr char kStrNotEditing[] = "Dataset not in edit or insert mode";
inline constexpr char kStrDataSetEmpty[] =
    "Cannot perform this operation on an empty dataset";
inline constexpr char kStrDataSetReadOnly[] =
    "Cannot modify a read-only dataset";
inline constexpr char kStrRecordNotFound[] = "Record not found";
inline constexpr char kStrCapabilityNotSupported[] = "Capability not supported";
inline constexpr char kStrCircularDataLink[] =
    "Circular datalinks are not allowed";
inline constexpr char kStrInvalidVarCast[] = "Invalid variant type conversion";

// Fields and field definitions.
inline constexpr char kStrFieldNotFound[] = "Field '%s' not found";
inline constexpr char kStrDuplicateFieldName[] = "Duplicate field name '%s'";
inline constexpr char kStrUnknownFieldType[] =
    "Field '%s' is of an unknown type";
inline constexpr char kStrFieldTypeMismatch[] =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr char kStrFieldSizeMismatch[] =
    "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr char kStrFieldReadOnly[] = "Field '%s' cannot be modified";
inline constexpr char kStrFieldRequired[] = "Field '%s' must have a value";
inline constexpr char kStrFieldAccessError[] =
    "Cannot access field '%s' as type %s";
inline constexpr char kStrFieldRangeError[] =
    "%d is not a valid value for field '%s'. The allowed range is %d to %d";
inline constexpr char kStrInvalidBoolValue[] =
    "'%s' is not a valid boolean value for field '%s'";

// Type names in kStrFieldAccessError.
inline constexpr char kStrTypeBoolean[] = "Boolean";
inline constexpr char kStrTypeDateTime[] = "TDateTime";
inline constexpr char kStrTypeFloat[] = "Float";
inline constexpr char kStrTypeInteger[] = "Integer";
inline constexpr char kStrTypeLargeInt[] = "LargeInt";
inline constexpr char kStrTypeString[] = "String";

// Texts of boolean fields and what a grid shows for a blob.
inline constexpr char kStrBooleanTrue[] = "True";
inline constexpr char kStrBooleanFalse[] = "False";
inline constexpr char kStrMemoText[] = "(MEMO)";
inline constexpr char kStrMemoEmptyText[] = "(Memo)";
inline constexpr char kStrBlobText[] = "(BLOB)";
inline constexpr char kStrBlobEmptyText[] = "(Blob)";

// Field type names, indexed by TFieldType (type mismatch messages).
inline constexpr const char* kFieldTypeNames[] = {
    "Unknown",  "String",      "SmallInt", "Integer",   "Word",
    "Boolean",  "Float",       "Currency", "BCD",       "Date",
    "Time",     "DateTime",    "Bytes",    "VarBytes",  "AutoInc",
    "Blob",     "Memo",        "Graphic",  "FmtMemo",   "ParadoxOle",
    "DBaseOle", "TypedBinary", "Cursor",   "FixedChar", "WideString",
    "LargeInt", "ADT",         "Array",    "Reference", "DataSet",
    "OraBlob",  "OraClob",     "Variant",  "Interface", "IDispatch",
    "Guid",     "TimeStamp",   "FMTBcd",
};

}  // namespace db

#endif  // DB_DB_STR_H_
