#pragma once
// A TGEForm on plain strings that records the error boxes it was asked to show.
#include <string>
#include <vector>

#include "global_editor/TGEForm.h"

namespace orvane::global_editor::testing {

class TFakeForm : public TGEForm {
 public:
  std::string Caption() const override { return "Orvane Global Editor"; }
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  std::string ReferenceText() const override { return Reference; }
  void SetReferenceText(const std::string& Text) override { Reference = Text; }
  std::string StringText() const override { return String; }
  void SetStringText(const std::string& Text) override { String = Text; }
  std::string ListText() const override { return List; }
  void SetListText(const std::string& Text) override { List = Text; }
  bool ListPageActive() const override { return ListPage; }
  bool ContinueSearch(std::size_t Visited) override {
    LastVisited = Visited;
    return StopSearchAt == 0 || Visited < StopSearchAt;
  }

  std::string Reference, String, List;
  bool ListPage = false;
  std::vector<std::string> Errors;
  std::size_t StopSearchAt = 0;
  std::size_t LastVisited = 0;
};

}  // namespace orvane::global_editor::testing
