#pragma once
// The routine editor's settings: one facade over the user's settings with the keys of the
// Windows registry ("Zelvar Group"/"Orvane", group "RouEditor" for the editor settings;
// "Zelvar Group"/"Zelvar", group "RouEditor" and its "OpenSave" subgroup for window placement,
// the recent list and dialog histories). Each access opens the store, reads or writes one
// value and closes it again; a missing value gives the default, a failed write is lost
// silently. Tests point the user scope at a temporary directory with SetUserDirectoryForTests.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>

namespace orvane::routine_editor {

class TSettingsStore {
 public:
  // Never the real user's settings: everything below Directory from now on.
  static void SetUserDirectoryForTests(const QString& Directory);

  // ---- "\Software\Zelvar Group\Orvane\RouEditor" --------------------------------------------
  static QString ReadText(const QString& Name, const QString& Default);
  static int ReadInteger(const QString& Name, int Default);
  static bool ReadFlag(const QString& Name, bool Default);
  static void WriteText(const QString& Name, const QString& Value);
  static void WriteInteger(const QString& Name, int Value);
  static void WriteFlag(const QString& Name, bool Value);

  // ---- "\Software\Zelvar Group\Zelvar\RouEditor" (Section "" or "OpenSave") -----------------
  static QVariant ReadPlacement(const QString& Section, const QString& Name, const QVariant& Default = {});
  static void WritePlacement(const QString& Section, const QString& Name, const QVariant& Value);
  static QStringList ReadList(const QString& Section, const QString& Name);
  static void WriteList(const QString& Section, const QString& Name, const QStringList& Items);
};

}  // namespace orvane::routine_editor
