#pragma once
// The byte mapping of the global editor's widgets: Latin-1, so that every byte 1..255 shows as
// one character and comes back as the same byte.
#include <QString>
#include <string>

namespace orvane::global_editor::ui {

inline QString ToQ(const std::string& Bytes) {
  return QString::fromLatin1(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}

inline std::string FromQ(const QString& Text) {
  const QByteArray Bytes = Text.toLatin1();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

// Whether Text maps to bytes without loss.
inline bool IsBytes(const QString& Text) {
  for (QChar C : Text)
    if (C.unicode() > 0xFF) return false;
  return true;
}

// A caption as the tree shows it: the DEL that stands for a control byte is drawn as a visible
// mark, since fonts draw nothing for it.
inline QString ShownCaption(const std::string& Caption) {
  QString Text = ToQ(Caption);
  Text.replace(QChar(0x7F), QChar(0x25AF));
  return Text;
}

}  // namespace orvane::global_editor::ui
