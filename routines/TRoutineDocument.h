#pragma once
// A document window as the routine operations see it: the routine's identity and the editor's
// lines, modified flag and read-only state. The editor's window (routine_editor/ui/TChildForm)
// implements it; tests use a plain fake.
#include <string>
#include <vector>

namespace orvane::routines {

class TRoutineDocument {
 public:
  virtual ~TRoutineDocument() = default;

  std::string RoutineName;       // empty for an untitled text
  std::string RoutineType;       // "INT", "MAC", "INC" or empty
  std::string RoutineNamespace;  // upper case; empty for an untitled text
  std::string RoutineDate;       // the server's date stamp of the version on screen

  virtual std::vector<std::string> Lines() const = 0;
  virtual void SetLines(const std::vector<std::string>& Lines) = 0;
  virtual bool Modified() const = 0;
  virtual void SetModified(bool Value) = 0;
  virtual bool ReadOnly() const = 0;
  virtual void SetReadOnly(bool Value) = 0;
  // The icon and highlighter of RoutineType (an unknown type changes nothing).
  virtual void ApplyTypeAppearance() = 0;
  virtual void SetCaption(const std::string& Caption) = 0;
  // Restores the window when iconic, shows it and makes it the active document.
  virtual void BringToFront() = 0;
  // The editor's update bracket: no repaint in between.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Caret to Line (1-based; clamped to the text), column 1, scrolled into view.
  virtual void GoToLine(long long Line) = 0;
};

class TUpdateBracket {
 public:
  explicit TUpdateBracket(TRoutineDocument& Document) : FDocument(Document) { FDocument.BeginUpdate(); }
  ~TUpdateBracket() { FDocument.EndUpdate(); }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  TRoutineDocument& FDocument;
};

}  // namespace orvane::routines
