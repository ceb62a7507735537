#include "ListArguments.h"

#include <cstdint>

namespace zelvar::net {

namespace {

// Little-endian unsigned integer of up to 8 bytes; false when it does not fit.
bool LittleEndian(std::string_view data, std::uint64_t& value) {
  if (data.size() > 8) return false;
  value = 0;
  for (std::size_t i = data.size(); i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(data[i]);
  return true;
}

// One's complement form of the negative element types: each byte stored as 255 - byte.
bool Complemented(std::string_view data, std::uint64_t& value) {
  std::string inverted(data);
  for (char& c : inverted) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return LittleEndian(inverted, value);
}

// mantissa * 10^exponent (exponent <= 0) as canonic decimal text.
std::string DecimalText(bool negative, std::uint64_t mantissa, int exponent) {
  std::string digits = std::to_string(mantissa);
  if (mantissa == 0) return "0";
  std::string text;
  if (exponent >= 0) {
    text = digits + std::string(static_cast<std::size_t>(exponent), '0');
  } else {
    std::size_t shift = static_cast<std::size_t>(-exponent);
    if (digits.size() <= shift) digits.insert(0, shift - digits.size() + 1, '0');
    text = digits.substr(0, digits.size() - shift) + "." + digits.substr(digits.size() - shift);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    if (text.rfind("0.", 0) == 0) text.erase(0, 1);
  }
  return negative ? "-" + text : text;
}

bool DecodeElement(char type, std::string_view data, std::string& out) {
  std::uint64_t v = 0;
  switch (type) {
    case 1:
      out.assign(data);
      return true;
    case 4:
      if (!LittleEndian(data, v)) return false;
      out = std::to_string(v);
      return true;
    case 5:
      if (!Complemented(data, v)) return false;
      out = "-" + std::to_string(v + 1);
      return true;
    case 6:
    case 7: {
      if (data.empty()) return false;
      int exponent = static_cast<unsigned char>(data[0]) - 256;
      if (type == 6) {
        if (!LittleEndian(data.substr(1), v)) return false;
        out = DecimalText(false, v, exponent);
      } else {
        if (!Complemented(data.substr(1), v)) return false;
        out = DecimalText(true, v + 1, exponent);
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool DecodeListArguments(std::string_view bytes, std::vector<std::string>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    unsigned len = static_cast<unsigned char>(bytes[pos]);
    std::size_t header = 0, dataLen = 0;
    if (len == 1) {
      out.emplace_back();
      pos += 1;
      continue;
    }
    if (len >= 2) {
      header = 2;
      dataLen = len - 2;
      if (bytes.size() - pos < 2) return false;
    } else {
      if (bytes.size() - pos < 4) return false;
      std::size_t m = static_cast<unsigned char>(bytes[pos + 1]) |
                      (static_cast<std::size_t>(static_cast<unsigned char>(bytes[pos + 2])) << 8);
      if (m == 0) return false;
      header = 4;
      dataLen = m - 1;
    }
    if (bytes.size() - pos < header + dataLen) return false;
    char type = bytes[pos + header - 1];
    std::string element;
    if (!DecodeElement(type, bytes.substr(pos + header, dataLen), element)) return false;
    out.push_back(std::move(element));
    pos += header + dataLen;
  }
  return true;
}

}  // namespace zelvar::net
