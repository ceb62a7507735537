#include "routine_editor/dialogs/TSettingsStore.h"

#include <QSettings>

namespace orvane::routine_editor {

namespace {
const char* const Organisation = "Zelvar Group";

QString EditorKey(const QString& Name) { return QStringLiteral("RouEditor/") + Name; }
QString PlacementKey(const QString& Section, const QString& Name) {
  return Section.isEmpty() ? QStringLiteral("RouEditor/") + Name
                           : QStringLiteral("RouEditor/") + Section + QLatin1Char('/') + Name;
}
}  // namespace

void TSettingsStore::SetUserDirectoryForTests(const QString& Directory) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Directory);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Directory);
}

QString TSettingsStore::ReadText(const QString& Name, const QString& Default) {
  QSettings S(QLatin1String(Organisation), QStringLiteral("Orvane"));
  const QVariant V = S.value(EditorKey(Name));
  return V.isValid() ? V.toString() : Default;
}

int TSettingsStore::ReadInteger(const QString& Name, int Default) {
  QSettings S(QLatin1String(Organisation), QStringLiteral("Orvane"));
  const QVariant V = S.value(EditorKey(Name));
  if (!V.isValid()) return Default;
  bool Ok = false;
  const int Value = V.toInt(&Ok);
  return Ok ? Value : Default;
}

bool TSettingsStore::ReadFlag(const QString& Name, bool Default) { return ReadInteger(Name, Default ? 1 : 0) != 0; }

void TSettingsStore::WriteText(const QString& Name, const QString& Value) {
  QSettings S(QLatin1String(Organisation), QStringLiteral("Orvane"));
  S.setValue(EditorKey(Name), Value);
}

void TSettingsStore::WriteInteger(const QString& Name, int Value) {
  QSettings S(QLatin1String(Organisation), QStringLiteral("Orvane"));
  S.setValue(EditorKey(Name), Value);
}

void TSettingsStore::WriteFlag(const QString& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

QVariant TSettingsStore::ReadPlacement(const QString& Section, const QString& Name, const QVariant& Default) {
  QSettings S(QLatin1String(Organisation), QStringLiteral("Zelvar"));
  return S.value(PlacementKey(Section, Name), Default);
}

void TSettingsStore::WritePlacement(const QString& Section, const QString& Name, const QVariant& Value) {
  QSettings S(QLatin1String(Organisation), QStringLiteral("Zelvar"));
  S.setValue(PlacementKey(Section, Name), Value);
}

QStringList TSettingsStore::ReadList(const QString& Section, const QString& Name) {
  QSettings S(QLatin1String(Organisation), QStringLiteral("Zelvar"));
  const QString Group = PlacementKey(Section, Name);
  QStringList Items;
  const int Count = S.value(Group + QStringLiteral("/Count"), 0).toInt();
  for (int I = 0; I < Count && I < 1000; ++I) {
    const QVariant V = S.value(Group + QStringLiteral("/Item") + QString::number(I));
    if (V.isValid()) Items << V.toString();
  }
  return Items;
}

void TSettingsStore::WriteList(const QString& Section, const QString& Name, const QStringList& Items) {
  QSettings S(QLatin1String(Organisation), QStringLiteral("Zelvar"));
  const QString Group = PlacementKey(Section, Name);
  S.remove(Group);
  S.setValue(Group + QStringLiteral("/Count"), Items.size());
  for (int I = 0; I < Items.size(); ++I) S.setValue(Group + QStringLiteral("/Item") + QString::number(I), Items[I]);
}

}  // namespace orvane::routine_editor
