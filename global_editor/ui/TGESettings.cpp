#include "global_editor/ui/TGESettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include "global_editor/Geutils.h"

namespace orvane::global_editor::ui {

namespace {

constexpr int MaxOption = 1000;
constexpr int MaxWindowSize = 30000;

}  // namespace

std::optional<int> TGESettings::Int(const QString& Name) const {
  QSettings Settings(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Orvane");
  Settings.beginGroup("GlobalViewer");
  if (!Settings.contains(Name)) return std::nullopt;
  bool Ok = false;
  const int Value = Settings.value(Name).toInt(&Ok);
  return Ok ? std::optional<int>(Value) : std::nullopt;
}

std::optional<QString> TGESettings::String(const QString& Name) const {
  QSettings Settings(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Orvane");
  Settings.beginGroup("GlobalViewer");
  if (!Settings.contains(Name)) return std::nullopt;
  return Settings.value(Name).toString();
}

void TGESettings::SetInt(const QString& Name, int Value) {
  QSettings Settings(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Orvane");
  Settings.beginGroup("GlobalViewer");
  Settings.setValue(Name, Value);
}

void TGESettings::SetString(const QString& Name, const QString& Value) {
  QSettings Settings(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Orvane");
  Settings.beginGroup("GlobalViewer");
  Settings.setValue(Name, Value);
}

void TGESettings::LoadOptions(TGEOptions& Options) const {
  if (auto Value = Int("FetchTimes"); Value && *Value >= 0 && *Value <= MaxOption) Options.Times = *Value;
  if (auto Value = Int("MaxLen"); Value && *Value >= 0 && *Value <= MaxOption) Options.MaxLen = *Value;
  if (auto Value = Int("ListCaptions"); Value && (*Value == 0 || *Value == 1)) Options.ListCaptions = *Value == 1;
  if (auto Value = Int("AskBeforeKill"); Value && (*Value == 0 || *Value == 1))
    Options.AskBeforeKill = *Value == 1;
}

void TGESettings::SaveOptions(const TGEOptions& Options) {
  SetInt("FetchTimes", Options.Times);
  SetInt("MaxLen", Options.MaxLen);
  SetInt("ListCaptions", Options.ListCaptions ? 1 : 0);
  SetInt("AskBeforeKill", Options.AskBeforeKill ? 1 : 0);
}

void TGESettings::LoadPlacement(QWidget& Window) {
  const std::optional<int> State = Int("WindowState");
  QRect Bounds(Window.pos(), Window.size());
  const std::optional<int> Left = Int("Left"), Top = Int("Top");
  if (Left) Bounds.moveLeft(*Left);
  if (Top) Bounds.moveTop(*Top);
  if (auto V = Int("Width"); V && *V >= 100 && *V <= MaxWindowSize) Bounds.setWidth(*V);
  if (auto V = Int("Height"); V && *V >= 100 && *V <= MaxWindowSize) Bounds.setHeight(*V);
  Window.resize(Bounds.size());
  // A place on a screen that is no longer there would hide the window: keep the current one.
  bool OnScreen = false;
  for (const QScreen* Screen : QGuiApplication::screens())
    if (Screen->availableGeometry().intersects(Bounds)) OnScreen = true;
  // Without a stored place the window manager places the window.
  if (OnScreen && (Left || Top)) Window.move(Bounds.topLeft());
  // Starting iconic would leave the user without a window to find: iconic opens normal.
  if (State && *State == 2)
    Window.setWindowState(Window.windowState() | Qt::WindowMaximized);
  else if (State)
    Window.setWindowState(Window.windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
}

void TGESettings::SavePlacement(const QWidget& Window) {
  const int State = Window.isMinimized() ? 1 : Window.isMaximized() ? 2 : 0;
  const QRect Normal = State == 0 ? QRect(Window.pos(), Window.size()) : Window.normalGeometry();
  SetInt("WindowState", State);
  SetInt("Left", Normal.x());
  SetInt("Top", Normal.y());
  SetInt("Width", Normal.width());
  SetInt("Height", Normal.height());
}

QFont TGESettings::LoadFont(const QFont& Default, int& CharSet) const {
  QFont Font = Default;
  if (auto Style = Int("FontStyle")) {
    Font.setBold(*Style & 1);
    Font.setItalic(*Style & 2);
    Font.setUnderline(*Style & 4);
    Font.setStrikeOut(*Style & 8);
  }
  if (auto Value = Int("FontCharSet")) CharSet = *Value;
  if (auto Name = String("FontName"); Name && !Name->isEmpty()) Font.setFamily(*Name);
  if (auto Size = Int("FontSize"); Size && *Size > 0 && *Size <= 200) Font.setPointSize(*Size);
  return Font;
}

void TGESettings::SaveFont(const QFont& Font, int CharSet) {
  SetString("FontName", Font.family());
  SetInt("FontStyle", (Font.bold() ? 1 : 0) | (Font.italic() ? 2 : 0) | (Font.underline() ? 4 : 0) |
                          (Font.strikeOut() ? 8 : 0));
  SetInt("FontSize", Font.pointSize() > 0 ? Font.pointSize() : 8);
  SetInt("FontCharSet", CharSet);
}

}  // namespace orvane::global_editor::ui
