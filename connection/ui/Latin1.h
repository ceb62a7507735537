#pragma once
// The one mapping between the core's byte strings and Qt's text: Latin-1, so that every byte
// 1..255 shows as one character and comes back as the same byte. Every widget that shows or
// takes M bytes (values, routine lines, names, replies) goes through ToQ and FromQ; a
// QString::fromLatin1 elsewhere is for ASCII captions only.
#include <QString>
#include <string>

namespace orvane::connection::ui {

inline QString ToQ(const std::string& Bytes) {
  return QString::fromLatin1(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}
inline std::string FromQ(const QString& Text) {
  const QByteArray Bytes = Text.toLatin1();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}
// Whether Text maps to bytes without loss: FromQ would turn any character above 255 into "?".
inline bool IsBytes(const QString& Text) {
  for (QChar C : Text)
    if (C.unicode() > 0xFF) return false;
  return true;
}

}  // namespace orvane::connection::ui
