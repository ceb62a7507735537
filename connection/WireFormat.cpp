#include "connection/WireFormat.h"

#include <charconv>

namespace orvane::connection {

std::string_view UnitMarker(std::string_view Header) {
  const std::size_t Open = Header.find('<');
  const std::size_t Close = Header.find('>');
  if (Open == std::string_view::npos || Close == std::string_view::npos || Close < Open) return {};
  return Header.substr(Open, Close - Open + 1);
}

bool ParseInteger(std::string_view Text, long long& Value) {
  if (Text.empty()) return false;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size();
}

TUnitCount UnitCount(std::string_view Header) {
  TUnitCount Result;
  const std::size_t Close = Header.find('>');
  if (Close == std::string_view::npos) return Result;
  const std::size_t Colon = Header.find(':', Close + 1);
  if (Colon == std::string_view::npos) return Result;
  const std::string_view Digits = Header.substr(Colon + 1);
  // A count too long for any integer is still a count: it cannot be held, so it is bad, not 0.
  bool AllDigits = !Digits.empty();
  for (char C : Digits) AllDigits = AllDigits && C >= '0' && C <= '9';
  long long Value = 0;
  if (ParseInteger(Digits, Value)) {
    if (Value < 0 || Value > kReceiveBufferSize)
      Result.Bad = true;
    else
      Result.Count = static_cast<int>(Value);
  } else if (AllDigits) {
    Result.Bad = true;
  }
  return Result;
}

namespace {

void AppendCounted(std::string& Out, std::string_view Text) {
  char Digits[24];
  const auto [End, Error] = std::to_chars(Digits, Digits + sizeof Digits, Text.size());
  (void)Error;
  Out.append(Digits, End);
  Out.push_back('\0');
  Out.append(Text);
}

}  // namespace

std::string CommandRequest(char Letter, std::string_view Text) {
  std::string Request;
  Request.reserve(Text.size() + 24);
  Request.push_back(Letter);
  Request.push_back('\0');
  AppendCounted(Request, Text);
  return Request;
}

std::string WriteRequest(std::string_view Name, std::string_view Value) {
  std::string Request;
  Request.reserve(Name.size() + Value.size() + 48);
  Request.push_back('w');
  Request.push_back('\0');
  AppendCounted(Request, Name);
  AppendCounted(Request, Value);
  return Request;
}

std::string CountedRequest(std::string_view Prefix, std::string_view List) {
  std::string Request;
  Request.reserve(Prefix.size() + List.size() + 24);
  Request.append(Prefix);
  AppendCounted(Request, List);
  return Request;
}

std::string LogonRequest(std::string_view SessionKey) {
  std::string Request = "lg:";
  Request.append(SessionKey);
  Request.push_back('\0');
  return Request;
}

std::string JobRequest(std::string_view Prefix, std::string_view JobId) {
  std::string Request(Prefix);
  Request.append(JobId);
  Request.push_back('\0');
  return Request;
}

std::string IdleCallbackAnswer(std::string_view Identifier, std::string_view Result) {
  std::string Answer(kMarkerCallback);
  Answer.append(Identifier);
  Answer.push_back(':');
  AppendCounted(Answer, Result);
  return Answer;
}

}  // namespace orvane::connection
