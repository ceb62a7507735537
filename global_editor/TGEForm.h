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

  // Called while a pattern search walks a global, after every Visited-th node; returning false
  // stops the walk with the matches found so far.
  virtual bool ContinueSearch(std::size_t Visited) { (void)Visited; return true; }
};

}  // namespace orvane::global_editor
