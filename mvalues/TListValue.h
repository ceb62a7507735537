#pragma once
// One typed value handed to TMList::lb. Integers become integer elements, floating values
// decimal elements, strings string elements, Empty() an empty element; Boolean and character
// values add nothing to the list.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::mvalues {

class TListValue {
 public:
  enum TKind { lkEmpty, lkInteger, lkFloat, lkString, lkIgnored };

  TListValue() : FKind(lkEmpty) {}
  TListValue(std::nullptr_t) : FKind(lkEmpty) {}
  TListValue(int Value) : FKind(lkInteger), FInteger(Value) {}
  TListValue(long Value) : FKind(lkInteger), FInteger(Value) {}
  TListValue(long long Value) : FKind(lkInteger), FInteger(Value) {}
  TListValue(double Value) : FKind(lkFloat), FFloat(Value) {}
  TListValue(long double Value) : FKind(lkFloat), FFloat(Value) {}
  TListValue(std::string Value) : FKind(lkString), FString(std::move(Value)) {}
  TListValue(std::string_view Value) : FKind(lkString), FString(Value) {}
  TListValue(const char* Value) : FKind(lkString), FString(Value ? Value : "") {}
  TListValue(bool) : FKind(lkIgnored) {}
  TListValue(char) : FKind(lkIgnored) {}

  static TListValue Empty() { return TListValue(); }

  TKind Kind() const { return FKind; }
  std::int64_t Integer() const { return FInteger; }
  long double Float() const { return FFloat; }
  const std::string& String() const { return FString; }

 private:
  TKind FKind;
  std::int64_t FInteger = 0;
  long double FFloat = 0;
  std::string FString;
};

}  // namespace orvane::mvalues
