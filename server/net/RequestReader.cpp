#include "server/net/RequestReader.h"

#include <utility>

namespace zelvar::net {

namespace {

enum class Step { Ok, More, Bad };

// A forward-only view of the unconsumed bytes; every parse step either completes, asks
// for more bytes, or rejects the stream with a reason.
struct Cursor {
  std::string_view Bytes;
  std::size_t Pos = 0;
  std::string Why;

  bool AtEnd() const { return Pos >= Bytes.size(); }

  Step Bad(std::string why) {
    Why = std::move(why);
    return Step::Bad;
  }

  // The exact bytes of lit; a prefix of lit at the end of the buffer asks for more.
  Step Literal(std::string_view lit) {
    for (char c : lit) {
      if (AtEnd()) return Step::More;
      if (Bytes[Pos] != c) return Bad("unexpected byte in request header");
      ++Pos;
    }
    return Step::Ok;
  }

  // Decimal ASCII digits ended by a zero byte; at most ten digits and at most max.
  Step Decimal(std::size_t max, std::size_t& value) {
    value = 0;
    std::size_t digits = 0;
    for (;;) {
      if (AtEnd()) return Step::More;
      char c = Bytes[Pos];
      if (c == '\0') break;
      if (c < '0' || c > '9') return Bad("length is not a decimal number");
      if (++digits > 10) return Bad("length has too many digits");
      value = value * 10 + static_cast<std::size_t>(c - '0');
      ++Pos;
    }
    if (digits == 0) return Bad("length is empty");
    if (value > max) return Bad("length " + std::to_string(value) + " exceeds the limit");
    ++Pos;  // the zero byte
    return Step::Ok;
  }

  // Bytes up to (not including) term, which is consumed; at most max bytes.
  Step Token(char term, std::size_t max, std::string& out) {
    std::size_t start = Pos;
    for (;;) {
      if (AtEnd()) {
        if (Pos - start > max) return Bad("header field too long");
        return Step::More;
      }
      if (Bytes[Pos] == term) break;
      if (Bytes[Pos] == '\0') return Bad("unexpected zero byte in header field");
      ++Pos;
      if (Pos - start > max) return Bad("header field too long");
    }
    out.assign(Bytes.substr(start, Pos - start));
    ++Pos;
    return Step::Ok;
  }

  // Exactly n bytes.
  Step Counted(std::size_t n, std::string& out) {
    if (Bytes.size() - Pos < n) return Step::More;
    out.assign(Bytes.substr(Pos, n));
    Pos += n;
    return Step::Ok;
  }

  // A length as in Decimal, and then that many bytes.
  Step Sized(std::size_t max, std::string& out) {
    std::size_t n = 0;
    const Step s = Decimal(max, n);
    return s == Step::Ok ? Counted(n, out) : s;
  }
};

#define ZV_STEP(expr)                   \
  do {                                  \
    Step s_ = (expr);                   \
    if (s_ != Step::Ok) return s_;      \
  } while (0)

// letter NUL length NUL text
Step CountedText(Cursor& c, std::size_t max, std::string& text) {
  ZV_STEP(c.Literal(std::string_view("\0", 1)));
  return c.Sized(max, text);
}

Step Parse(Cursor& c, const RequestReader::Limits& lim, Request& r) {
  const char first = c.Bytes[c.Pos];
  switch (first) {
    case 'r': case 'x': case 'k': case 't': case 'c': {
      ++c.Pos;
      r.Kind = first == 'r'   ? RequestKind::Read
               : first == 'x' ? RequestKind::Execute
               : first == 'k' ? RequestKind::Kill
               : first == 't' ? RequestKind::Terminal
                              : RequestKind::CallbackResult;
      return CountedText(c, lim.MaxText, r.Text);
    }
    case 'w': {
      ++c.Pos;
      r.Kind = RequestKind::Write;
      ZV_STEP(CountedText(c, lim.MaxText, r.Text));
      return c.Sized(lim.MaxText, r.Value);
    }
    case 's': {
      ++c.Pos;
      if (c.AtEnd()) return Step::More;
      if (c.Bytes[c.Pos] == 't') {
        ++c.Pos;
        r.Kind = RequestKind::StoreSession;
        return Step::Ok;
      }
      ZV_STEP(c.Literal("i:"));
      r.Kind = RequestKind::ClientAddress;
      return c.Sized(lim.MaxHeader, r.Text);
    }
    case 'l': {
      ZV_STEP(c.Literal("lg:"));
      r.Kind = RequestKind::Logon;
      return c.Token('\0', lim.MaxHeader, r.Text);
    }
    case 'f': {
      ZV_STEP(c.Literal("fl:"));
      r.Kind = RequestKind::GroupRead;
      return c.Sized(lim.MaxText, r.Text);
    }
    case 'M': {
      ZV_STEP(c.Literal("MR:"));
      if (c.AtEnd()) return Step::More;
      switch (c.Bytes[c.Pos]) {
        case 'c': {
          ZV_STEP(c.Literal("cr:"));
          r.Kind = RequestKind::SessionCreate;
          ZV_STEP(c.Token(':', lim.MaxHeader, r.Text));
          return c.Sized(lim.MaxText, r.Value);
        }
        case 'b':
          ZV_STEP(c.Literal("bfl:"));
          r.Kind = RequestKind::CancelGroupRead;
          return c.Token('\0', lim.MaxHeader, r.Text);
        case 'o':
          ZV_STEP(c.Literal("op:"));
          r.Kind = RequestKind::ReopenSession;
          return c.Token('\0', lim.MaxHeader, r.Text);
        default:
          return c.Bad("unknown MR: request");
      }
    }
    case '<': {
      ZV_STEP(c.Literal("<CALLBACK>"));
      r.Kind = RequestKind::IdleCallbackAnswer;
      ZV_STEP(c.Token(':', lim.MaxHeader, r.Id));
      return c.Sized(lim.MaxText, r.Text);
    }
    default:
      return c.Bad("unknown request type");
  }
}

#undef ZV_STEP

}  // namespace

RequestReader::RequestReader() : RequestReader(Limits{}) {}

RequestReader::RequestReader(Limits limits) : FLimits(limits) {}

void RequestReader::Feed(std::string_view bytes) {
  if (!FError.empty()) return;
  Compact();
  FBuffer.append(bytes);
}

RequestReader::Status RequestReader::Fail(std::string why) {
  FError = std::move(why);
  FBuffer.clear();
  FStart = 0;
  return Status::Malformed;
}

void RequestReader::Compact() {
  if (FStart == 0) return;
  if (FStart >= FBuffer.size()) {
    FBuffer.clear();
  } else {
    FBuffer.erase(0, FStart);
  }
  FStart = 0;
}

RequestReader::Status RequestReader::Next(Request& out) {
  if (!FError.empty()) return Status::Malformed;
  while (FStart < FBuffer.size() && FBuffer[FStart] == '\0') ++FStart;
  if (FStart >= FBuffer.size()) {
    Compact();
    return Status::NeedMore;
  }
  Cursor c{std::string_view(FBuffer).substr(FStart), 0, {}};
  Request r;
  switch (Parse(c, FLimits, r)) {
    case Step::More:
      return Status::NeedMore;
    case Step::Bad:
      return Fail(c.Why);
    case Step::Ok:
      break;
  }
  FStart += c.Pos;
  if (FStart == FBuffer.size()) Compact();
  out = std::move(r);
  return Status::Ready;
}

}  // namespace zelvar::net
