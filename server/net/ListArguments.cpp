#include "ListArguments.h"

#include "mvalues/ListCodec.h"

namespace zelvar::net {

namespace {

namespace codec = orvane::mvalues::listcodec;

bool DecodeElement(const codec::ListElement& e, std::string& out) {
  switch (e.Type) {
    case codec::kString:
      out.assign(e.Data);
      return true;
    case codec::kPositiveInteger:
    case codec::kNegativeInteger: {
      if (e.Data.size() > 8) return false;
      const bool negative = e.Type == codec::kNegativeInteger;
      out = codec::UnsignedText(codec::Magnitude(e.Data, negative));
      if (negative) out.insert(0, 1, '-');
      return true;
    }
    case codec::kPositiveDecimal:
    case codec::kNegativeDecimal: {
      if (e.Data.empty() || e.Data.size() > 9) return false;
      const bool negative = e.Type == codec::kNegativeDecimal;
      // The exponent byte is a signed power of ten.
      const int exponent = static_cast<signed char>(e.Data[0]);
      out = codec::CanonicDecimal(negative, codec::Magnitude(e.Data.substr(1), negative), exponent);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool DecodeListArguments(std::string_view bytes, std::vector<std::string>& out) {
  out.clear();
  codec::ListElement e;
  for (std::size_t pos = 0;; pos += e.Size) {
    switch (codec::ReadElement(bytes, pos, e)) {
      case codec::ReadStatus::End:
        return true;
      case codec::ReadStatus::Truncated:
        return false;
      case codec::ReadStatus::Element:
        break;
    }
    if (e.ZeroCount) return false;
    std::string element;
    if (e.Defined && !DecodeElement(e, element)) return false;
    out.push_back(std::move(element));
  }
}

}  // namespace zelvar::net
