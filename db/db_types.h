// Types shared by the dataset framework and the table engine: the dataset
// field types and the platform's database error class.
#ifndef DB_DB_TYPES_H_
#define DB_DB_TYPES_H_

#include <cstdint>
#include <initializer_list>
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

// The platform's silent exception: it ends an operation without a message
// (the default error report shows nothing for it). A dataset whose open is
// abandoned this way stays closed.
class EAbort : public platform::Exception {
 public:
  EAbort() : platform::Exception("Operation aborted") {}
};

// A set of values of a small enumeration (at most 32 values), as the
// platform's option sets: TLocateOptions{loCaseInsensitive, loPartialKey}.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E item : items) Include(item);
  }
  constexpr bool Contains(E item) const { return (bits_ & Bit(item)) != 0; }
  constexpr TSet& Include(E item) {
    bits_ |= Bit(item);
    return *this;
  }
  constexpr TSet& Exclude(E item) {
    bits_ &= ~Bit(item);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TSet a, TSet b) = default;

 private:
  static constexpr std::uint32_t Bit(E item) {
    return std::uint32_t{1} << static_cast<unsigned>(item);
  }
  std::uint32_t bits_ = 0;
};

}  // namespace db

#endif  // DB_DB_TYPES_H_
