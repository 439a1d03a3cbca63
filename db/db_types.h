// Types shared by the dataset framework and the table engine: the dataset
// field types and the platform's database error class.
#ifndef DB_DB_TYPES_H_
#define DB_DB_TYPES_H_

#include <cstdint>
#include <string>

#include "platform/sysutils.h"

namespace db {

// Dataset field types. The ordinal numbers are part of messages ("VCL field
// type %x"), so the order is fixed: ftCurrency is 7, ftGraphic 0x11.
enum TFieldType : std::uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
};

// The platform's database error: base of every dataset and engine error.
class EDatabaseError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

}  // namespace db

#endif  // DB_DB_TYPES_H_
