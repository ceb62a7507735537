#pragma once
// What the editing operations need from the main window besides the tree: its caption for
// message boxes, an error box, the name box and the two value pages. The window implements it
// on its widgets; tests on plain strings.
#include <cstddef>
#include <string>

namespace orvane::global_editor {

class TGEForm {
 public:
  virtual ~TGEForm() = default;

  virtual std::string Caption() const = 0;
  // A message box with the error icon, titled with Caption().
  virtual void ShowError(const std::string& Text) = 0;

  // The name box.
  virtual std::string ReferenceText() const = 0;
  virtual void SetReferenceText(const std::string& Text) = 0;

  // The value pages: "As String" and "As List".
  virtual std::string StringText() const = 0;
  virtual void SetStringText(const std::string& Text) = 0;
  virtual std::string ListText() const = 0;
  virtual void SetListText(const std::string& Text) = 0;
  virtual bool ListPageActive() const = 0;

  // Long work (a pattern search, fetching a list to its end) reports after each step, and the
  // window shows Text with a Stop button; false stops the work, keeping what it did so far.
  virtual bool Progress(const std::string& Text) { (void)Text; return true; }
  // The long work ended: the progress goes away.
  virtual void ProgressDone() {}

  // Kill of Reference, which has nodes below it or is not the node selected in the tree:
  // true when the user agrees ("Kill ^X(...) and all nodes below it?", No the default).
  virtual bool ConfirmKill(const std::string& Reference) { (void)Reference; return true; }
};

}  // namespace orvane::global_editor
