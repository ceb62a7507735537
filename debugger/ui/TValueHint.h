#pragma once
// The value hint of a routine editor: when the mouse rests 800 ms over a word (or inside the
// selection) while the debugged process is stopped, the value of that expression in the
// process is shown next to the pointer. Lives as a child of its editor.
#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <string>

class QLabel;
class QTimer;
class QsciScintilla;

namespace orvane::debugger::ui {

class TValueHint : public QObject {
  Q_OBJECT

 public:
  explicit TValueHint(QsciScintilla* Editor);
  ~TValueHint() override;

  // True while hints may be asked for: the process is stopped and the window's routine has a
  // name.
  std::function<bool()> Active;
  // The value of Expression in the process; false when it reports an error.
  std::function<bool(const std::string& Expression, std::string& Value)> Evaluate;

  // The expression at a viewport point: the selection when the point lies inside it, else the
  // word under it; trimmed.
  std::string ExpressionAt(const QPoint& Point) const;
  void HintTimerTick();
  // Evaluates what lies under the pointer at Global and shows the hint when there is a value.
  void ShowHintAt(const QPoint& Global);
  void CloseHint();
  QTimer* HintTimer;
  QLabel* HintWindow() const { return FHint; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QsciScintilla* FEditor;
  QPointer<QLabel> FHint;
  QPoint FHintAt{-100, -100};
};

}  // namespace orvane::debugger::ui
