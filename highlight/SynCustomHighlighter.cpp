#include "highlight/SynCustomHighlighter.h"

#include <algorithm>
#include <cctype>

namespace orvane::highlight {

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

TSynIdentChars DefaultIdentChars() {
  TSynIdentChars chars;
  for (int c = '0'; c <= '9'; ++c) chars.set(c);
  for (int c = 'A'; c <= 'Z'; ++c) chars.set(c);
  for (int c = 'a'; c <= 'z'; ++c) chars.set(c);
  chars.set('_');
  return chars;
}

}  // namespace

TSynCustomHighlighter::TSynCustomHighlighter()
    : FListeners(std::make_shared<TSynListenerList>()) {}

TSynCustomHighlighter::~TSynCustomHighlighter() {
  auto listeners = FListeners;  // keep the list alive while listeners unsubscribe
  listeners->Notify(TSynChange::Destroyed);
}

const TSynIdentChars& TSynCustomHighlighter::GetIdentChars() const {
  static const TSynIdentChars chars = DefaultIdentChars();
  return chars;
}

TSynHighlighterAttributes* TSynCustomHighlighter::Attribute(int index) const {
  if (index < 0 || index >= AttrCount()) return nullptr;
  return FAttributes[static_cast<std::size_t>(index)].get();
}

TSynHighlighterAttributes* TSynCustomHighlighter::FindAttribute(std::string_view storedName) const {
  for (const auto& attr : FAttributes)
    if (attr->StoredName() == storedName) return attr.get();
  return nullptr;
}

TSynSubscription TSynCustomHighlighter::Subscribe(TSynChangeListener listener) {
  const std::uint64_t id = FListeners->Add(std::move(listener));
  return TSynSubscription(FListeners, id);
}

void TSynCustomHighlighter::BeginUpdate() { ++FUpdateCount; }

void TSynCustomHighlighter::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && FChangedDuringUpdate) {
    FChangedDuringUpdate = false;
    FListeners->Notify(TSynChange::Attributes);
  }
}

TSynHighlighterAttributes* TSynCustomHighlighter::AddAttribute(std::string storedName) {
  auto attr = std::make_unique<TSynHighlighterAttributes>(std::move(storedName));
  attr->OnChange = [this](TSynHighlighterAttributes&) { AttributeChanged(); };
  TSynHighlighterAttributes* result = attr.get();
  auto where = FAttributes.end();
  if (FSortAttributes)
    where = std::upper_bound(FAttributes.begin(), FAttributes.end(), result->StoredName(),
                             [](const std::string& name, const auto& other) {
                               return LessIgnoringCase(name, other->StoredName());
                             });
  FAttributes.insert(where, std::move(attr));
  for (std::size_t i = 0; i < FAttributes.size(); ++i) FAttributes[i]->FIndex = static_cast<int>(i);
  return result;
}

void TSynCustomHighlighter::AttributeChanged() {
  if (FUpdateCount > 0) {
    FChangedDuringUpdate = true;
    return;
  }
  FListeners->Notify(TSynChange::Attributes);
}

}  // namespace orvane::highlight
