#pragma once
// The global editor's settings: organisation "Zelvar Group", application "Orvane", group
// "GlobalViewer" (on Windows the registry key Software\Zelvar Group\Orvane\GlobalViewer of the
// current user). A value is read only when it is there and valid; otherwise the current setting
// stays. Tests point QSettings at a temporary directory.
#include <QFont>
#include <QString>
#include <optional>

#include "global_editor/TGEOptions.h"

class QWidget;

namespace orvane::global_editor::ui {

class TGESettings {
 public:
  std::optional<int> Int(const QString& Name) const;
  std::optional<QString> String(const QString& Name) const;
  void SetInt(const QString& Name, int Value);
  void SetString(const QString& Name, const QString& Value);

  // "FetchTimes" and "MaxLen" into the tree settings Times and MaxLen; out of range counts as
  // absent. "ListCaptions" (View > $LIST values as $LB) and "AskBeforeKill" (cleared by the
  // kill question's "Don't ask again"), 1 or 0.
  void LoadOptions(TGEOptions& Options) const;
  void SaveOptions(const TGEOptions& Options);
  // "WindowState" (0 normal, 1 iconic, 2 maximized), "Left", "Top", "Width", "Height".
  void LoadPlacement(QWidget& Window);
  void SavePlacement(const QWidget& Window);
  // "FontName", "FontSize" (points), "FontStyle" (1 bold, 2 italic, 4 underline, 8 strikeout),
  // "FontCharSet" (kept for the Windows programs that share the key).
  QFont LoadFont(const QFont& Default, int& CharSet) const;
  void SaveFont(const QFont& Font, int CharSet);
};

}  // namespace orvane::global_editor::ui
