#pragma once
// The one mapping between the core's byte strings and Qt's text: Latin-1, so that every byte
// 1..255 shows as one character and comes back as the same byte.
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

}  // namespace orvane::connection::ui
