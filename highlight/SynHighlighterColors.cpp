#include "highlight/SynHighlighterColors.h"

#include <string_view>

namespace orvane::highlight {

namespace {

struct DefaultColor {
  std::string_view storedName;
  TColor foreground;
  TFontStyles style;
};

constexpr DefaultColor kDefaults[] = {
    {"Comment", clGray, 0},        {"Function", clBlack, fsBold},
    {"Identifier", clBlack, 0},    {"Reserved Word", clBlack, fsBold},
    {"Number", clBlue, 0},         {"String", clBlue, 0},
    {"Symbol", clBlack, 0},        {"Indirect", clBlack, 0},
    {"Label", clPurple, 0},        {"User Functions", clBlack, 0},
    {"Directive", clGreen, 0},     {"Macro", clGreen, 0},
    {"Space", clNone, 0},
};

// Brackets the target's changes so that its listeners hear about them once.
class UpdateScope {
 public:
  explicit UpdateScope(TSynCustomHighlighter& h) : FH(h) { FH.BeginUpdate(); }
  ~UpdateScope() { FH.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TSynCustomHighlighter& FH;
};

}  // namespace

void CopyColors(const TSynCustomHighlighter& source, TSynCustomHighlighter& target) {
  if (&source == &target) return;
  UpdateScope scope(target);
  for (int i = 0; i < target.AttrCount(); ++i) {
    TSynHighlighterAttributes* to = target.Attribute(i);
    if (const TSynHighlighterAttributes* from = source.FindAttribute(to->StoredName()))
      to->AssignColorAndStyle(*from);
  }
}

void SetDefaultColors(TSynCustomHighlighter& h) {
  UpdateScope scope(h);
  for (const DefaultColor& d : kDefaults) {
    if (TSynHighlighterAttributes* attr = h.FindAttribute(d.storedName)) {
      attr->SetForeground(d.foreground);
      attr->SetBackground(clNone);
      attr->SetStyle(d.style);
    }
  }
}

std::string BackgroundSettingName(const TSynHighlighterAttributes& attr) { return attr.StoredName() + "-Background"; }
std::string ForegroundSettingName(const TSynHighlighterAttributes& attr) { return attr.StoredName() + "-Foreground"; }
std::string StyleSettingName(const TSynHighlighterAttributes& attr) { return attr.StoredName() + "-Style"; }

void LoadColors(TSynCustomHighlighter& h, const TReadIntegerSetting& read) {
  if (!read) return;
  UpdateScope scope(h);
  for (int i = 0; i < h.AttrCount(); ++i) {
    TSynHighlighterAttributes* attr = h.Attribute(i);
    attr->SetBackground(read(BackgroundSettingName(*attr), attr->Background()));
    attr->SetForeground(read(ForegroundSettingName(*attr), attr->Foreground()));
    attr->SetIntegerStyle(read(StyleSettingName(*attr), attr->IntegerStyle()));
  }
}

void SaveColors(const TSynCustomHighlighter& h, const TWriteIntegerSetting& write) {
  if (!write) return;
  for (int i = 0; i < h.AttrCount(); ++i) {
    const TSynHighlighterAttributes* attr = h.Attribute(i);
    write(BackgroundSettingName(*attr), attr->Background());
    write(ForegroundSettingName(*attr), attr->Foreground());
    write(StyleSettingName(*attr), attr->IntegerStyle());
  }
}

std::unique_ptr<TSynMumpsMAC> CreateDefaultSynHighlighter() {
  auto h = std::make_unique<TSynMumpsMAC>();
  SetDefaultColors(*h);
  return h;
}

}  // namespace orvane::highlight
