// Attributes: order, stored names, styles, kind mapping, change notification, and the colour
// copy between highlighters.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterCacheMAC.h"
#include "highlight/SynHighlighterColors.h"
#include "highlight/SynHighlighterMumps.h"
#include "highlight/SynHighlighterMumpsMAC.h"

namespace orvane::highlight {
namespace {

std::vector<std::string> StoredNames(const TSynCustomHighlighter& h) {
  std::vector<std::string> names;
  for (int i = 0; i < h.AttrCount(); ++i) names.push_back(h.Attribute(i)->StoredName());
  return names;
}

const std::vector<std::string> kBaseNames = {"Comment", "Function", "Identifier", "Indirect",
                                             "Label",   "Number",   "Reserved Word", "Space",
                                             "String",  "Symbol",   "User Functions"};

std::vector<std::string> MacNames() {
  auto names = kBaseNames;
  names.push_back("Directive");
  names.push_back("Macro");
  return names;
}

TEST(Attributes, OrderAndStoredNames) {
  TSynMumps m;
  TSynMumpsMAC mm;
  TSynCacheINT ci;
  TSynCacheMAC cm;
  EXPECT_EQ(StoredNames(m), kBaseNames);
  EXPECT_EQ(StoredNames(ci), kBaseNames);
  EXPECT_EQ(StoredNames(mm), MacNames());
  EXPECT_EQ(StoredNames(cm), MacNames());
  for (int i = 0; i < cm.AttrCount(); ++i) {
    EXPECT_EQ(cm.Attribute(i)->Index(), i);
    EXPECT_EQ(cm.Attribute(i)->Name(), cm.Attribute(i)->StoredName());
  }
  EXPECT_EQ(m.Attribute(-1), nullptr);
  EXPECT_EQ(m.Attribute(11), nullptr);
}

TEST(Attributes, PropertiesAreTheNamedAttributes) {
  TSynCacheMAC h;
  const std::pair<TSynHighlighterAttributes*, const char*> props[] = {
      {h.CommentAttri(), "Comment"},      {h.FunctionAttri(), "Function"},
      {h.IdentifierAttri(), "Identifier"}, {h.KeyAttri(), "Reserved Word"},
      {h.NumberAttri(), "Number"},        {h.SpaceAttri(), "Space"},
      {h.StringAttri(), "String"},        {h.SymbolAttri(), "Symbol"},
      {h.IndirectAttri(), "Indirect"},    {h.LabelAttri(), "Label"},
      {h.UserFunctionAttri(), "User Functions"}, {h.PreprocesorAttri(), "Directive"},
      {h.MacroAttri(), "Macro"}};
  for (const auto& [attr, name] : props) {
    SCOPED_TRACE(name);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(h.FindAttribute(name), attr);
  }
  EXPECT_EQ(h.FindAttribute("comment"), nullptr);  // stored names match exactly
  EXPECT_EQ(h.FindAttribute("Nothing"), nullptr);
}

TEST(Attributes, ConstructionStylesAndColours) {
  TSynCacheMAC h;
  for (int i = 0; i < h.AttrCount(); ++i) {
    const TSynHighlighterAttributes* a = h.Attribute(i);
    SCOPED_TRACE(a->StoredName());
    EXPECT_EQ(a->Style(), a == h.KeyAttri() ? fsBold : 0u);
    EXPECT_EQ(a->Foreground(), clNone);
    EXPECT_EQ(a->Background(), clNone);
  }
}

// The attribute each token kind is shown with.
TEST(Attributes, TokenKindToAttribute) {
  struct Case {
    const char* line;
    int kind;
    const char* attribute;  // nullptr: none
  };
  const Case cases[] = {
      {";c", tkComment, "Comment"},          {" w $p", tkFunction, "Function"},
      {" w x", tkIdentifier, "Identifier"},  {" w", tkKey, "Reserved Word"},
      {" w 1", tkNumber, "Number"},          {" ", tkSpace, "Space"},
      {" w \"a\"", tkString, "String"},      {" w (", tkSymbol, "Symbol"},
      {" d @x", tkIndirect, "Indirect"},     {"L", tkLabel, "Label"},
      {" d $$a", tkUserFunction, "User Functions"}, {" w ~", tkUnknown, "Identifier"},
      {"#define", tkDirective, "Directive"}, {" w $$$m", tkMacro, "Macro"},
  };
  TSynCacheMAC h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    h.ResetRange();
    h.SetLine(c.line, 0);
    while (!h.GetEol() && h.GetTokenPos() + h.GetToken().size() < std::string(c.line).size()) h.Next();
    EXPECT_EQ(h.GetTokenKind(), c.kind);
    ASSERT_NE(h.GetTokenAttribute(), nullptr);
    EXPECT_EQ(h.GetTokenAttribute()->StoredName(), c.attribute);
  }
  h.SetLine("", 0);
  EXPECT_EQ(h.GetTokenKind(), tkNull);
  EXPECT_EQ(h.GetTokenAttribute(), nullptr);
}

TEST(Attributes, DefaultAttributes) {
  TSynMumps h;
  struct Case {
    int index;
    TSynHighlighterAttributes* expected;
  };
  const Case cases[] = {{SYN_ATTR_COMMENT, h.CommentAttri()}, {SYN_ATTR_IDENTIFIER, nullptr},
                        {SYN_ATTR_KEYWORD, h.KeyAttri()},     {SYN_ATTR_STRING, nullptr},
                        {SYN_ATTR_WHITESPACE, h.SpaceAttri()}, {SYN_ATTR_SYMBOL, h.SymbolAttri()},
                        {-1, nullptr},                         {6, nullptr},
                        {1000, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(h.GetDefaultAttribute(c.index), c.expected);
  }
}

TEST(Attributes, WordCharactersForTheEditor) {
  TSynCacheINT h;
  const TSynIdentChars& chars = h.GetIdentChars();
  for (int c = 0; c < 256; ++c) {
    const bool expected = c == '%' || c == '^' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z') || (c >= 192 && c <= 214) || (c >= 216 && c <= 246) ||
                          (c >= 248 && c <= 255);
    EXPECT_EQ(chars.test(static_cast<std::size_t>(c)), expected) << "byte " << c;
  }
}

TEST(Attributes, LanguageAndFilter) {
  TSynMumps m;
  TSynCacheMAC c;
  for (TSynCustomHighlighter* h : std::vector<TSynCustomHighlighter*>{&m, &c}) {
    EXPECT_EQ(h->GetLanguageName(), "Cache Object Script");
    EXPECT_EQ(h->DefaultFilter(), "Cache Files (*.mac;*.inc;*.int)|*.mac;*.inc;*.int");
    EXPECT_FALSE(h->IsFilterStored());
    h->SetDefaultFilter("M Files (*.m)|*.m");
    EXPECT_TRUE(h->IsFilterStored());
  }
}

TEST(AttributeChanges, EachEffectiveChangeNotifiesOnce) {
  TSynMumps h;
  int calls = 0;
  auto sub = h.Subscribe([&](TSynChange change) {
    if (change == TSynChange::Attributes) ++calls;
  });
  TSynHighlighterAttributes* a = h.CommentAttri();
  struct Step {
    const char* what;
    std::function<void()> run;
    int calls;
  };
  const Step steps[] = {
      {"foreground", [&] { a->SetForeground(clRed); }, 1},
      {"same foreground", [&] { a->SetForeground(clRed); }, 0},
      {"background", [&] { a->SetBackground(clWindow); }, 1},
      {"style", [&] { a->SetStyle(fsItalic | fsUnderline); }, 1},
      {"style bits beyond the four are dropped", [&] { a->SetStyle(fsItalic | fsUnderline | 0x30); }, 0},
      {"integer style", [&] { a->SetIntegerStyle(fsStrikeOut); }, 1},
      {"assign from an equal attribute", [&] { a->AssignColorAndStyle(*a); }, 0},
      {"assign from another", [&] { a->AssignColorAndStyle(*h.KeyAttri()); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    calls = 0;
    s.run();
    EXPECT_EQ(calls, s.calls);
  }
  EXPECT_EQ(a->Foreground(), clNone);
  EXPECT_EQ(a->Background(), clNone);
  EXPECT_EQ(a->Style(), fsBold);
  EXPECT_EQ(a->IntegerStyle(), 1);
}

TEST(AttributeChanges, UpdateBracketsCollectNotifications) {
  TSynMumpsMAC h;
  int calls = 0;
  auto sub = h.Subscribe([&](TSynChange) { ++calls; });
  h.BeginUpdate();
  h.BeginUpdate();
  h.CommentAttri()->SetForeground(clRed);
  h.MacroAttri()->SetForeground(clRed);
  h.EndUpdate();
  EXPECT_EQ(calls, 0);
  h.EndUpdate();
  EXPECT_EQ(calls, 1);
  h.EndUpdate();  // unbalanced: ignored
  h.BeginUpdate();
  h.EndUpdate();  // nothing changed: no call
  EXPECT_EQ(calls, 1);
}

TEST(AttributeChanges, SubscriptionsEndWhenReset) {
  TSynMumps h;
  int first = 0, second = 0;
  auto a = h.Subscribe([&](TSynChange) { ++first; });
  auto b = h.Subscribe([&](TSynChange) { ++second; });
  h.KeyAttri()->SetForeground(clBlue);
  a.Reset();
  EXPECT_FALSE(a.Active());
  EXPECT_TRUE(b.Active());
  h.KeyAttri()->SetForeground(clRed);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  TSynSubscription moved = std::move(b);
  h.KeyAttri()->SetForeground(clGreen);
  EXPECT_EQ(second, 3);
  moved = TSynSubscription();
  h.KeyAttri()->SetForeground(clBlack);
  EXPECT_EQ(second, 3);
}

TEST(AttributeChanges, ListenersMayUnsubscribeDuringANotification) {
  TSynMumps h;
  TSynSubscription self, other;
  int selfCalls = 0, otherCalls = 0;
  self = h.Subscribe([&](TSynChange) {
    ++selfCalls;
    self.Reset();
    other.Reset();  // removed before its turn: not called
  });
  other = h.Subscribe([&](TSynChange) { ++otherCalls; });
  h.KeyAttri()->SetForeground(clBlue);
  h.KeyAttri()->SetForeground(clRed);
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(otherCalls, 0);
}

TEST(AttributeChanges, SubscriptionMayOutliveTheHighlighter) {
  TSynSubscription sub;
  std::vector<TSynChange> seen;
  {
    auto h = std::make_unique<TSynCacheMAC>();
    sub = h->Subscribe([&](TSynChange change) { seen.push_back(change); });
    EXPECT_TRUE(sub.Active());
  }
  EXPECT_EQ(seen, std::vector<TSynChange>{TSynChange::Destroyed});
  EXPECT_FALSE(sub.Active());
  sub.Reset();  // a no-op now
}

TEST(CopyColors, MatchesAttributesByStoredName) {
  auto source = CreateDefaultSynHighlighter();
  source->CommentAttri()->SetBackground(clYellow);
  source->MacroAttri()->SetForeground(clRed);
  TSynMumps target;
  target.KeyAttri()->SetStyle(fsItalic);
  int calls = 0;
  auto sub = target.Subscribe([&](TSynChange) { ++calls; });
  CopyColors(*source, target);
  EXPECT_EQ(calls, 1);
  for (int i = 0; i < target.AttrCount(); ++i) {
    const TSynHighlighterAttributes* to = target.Attribute(i);
    const TSynHighlighterAttributes* from = source->FindAttribute(to->StoredName());
    SCOPED_TRACE(to->StoredName());
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(to->Foreground(), from->Foreground());
    EXPECT_EQ(to->Background(), from->Background());
    EXPECT_EQ(to->Style(), from->Style());
  }
  EXPECT_EQ(target.CommentAttri()->Background(), clYellow);
  EXPECT_EQ(target.KeyAttri()->Style(), fsBold);

  // The other way round the two macro attributes have no namesake and keep their colours.
  TSynCacheMAC mac;
  mac.MacroAttri()->SetForeground(clAqua);
  target.CommentAttri()->SetForeground(clTeal);
  CopyColors(target, mac);
  EXPECT_EQ(mac.CommentAttri()->Foreground(), clTeal);
  EXPECT_EQ(mac.MacroAttri()->Foreground(), clAqua);
  EXPECT_EQ(mac.PreprocesorAttri()->Foreground(), clNone);

  calls = 0;
  CopyColors(target, target);
  CopyColors(*source, target);  // nothing differs any more
  EXPECT_EQ(calls, 1);          // the one change is Comment's foreground back to gray
}

TEST(CopyColors, FromTheDefaultHighlighterIntoEveryKind) {
  auto source = CreateDefaultSynHighlighter();
  std::vector<std::unique_ptr<TSynCustomHighlighter>> targets;
  targets.push_back(std::make_unique<TSynMumps>());
  targets.push_back(std::make_unique<TSynMumpsMAC>());
  targets.push_back(std::make_unique<TSynCacheINT>());
  targets.push_back(std::make_unique<TSynCacheMAC>());
  for (auto& t : targets) {
    CopyColors(*source, *t);
    EXPECT_EQ(t->FindAttribute("Label")->Foreground(), clPurple);
    EXPECT_EQ(t->FindAttribute("Function")->Style(), fsBold);
  }
}

TEST(DefaultColors, TableOfTheDefaultHighlighter) {
  auto h = CreateDefaultSynHighlighter();
  struct Case {
    const char* name;
    TColor foreground;
    TFontStyles style;
  };
  const Case cases[] = {
      {"Comment", clGray, 0},          {"Function", clBlack, fsBold}, {"Identifier", clBlack, 0},
      {"Reserved Word", clBlack, fsBold}, {"Number", clBlue, 0},      {"String", clBlue, 0},
      {"Symbol", clBlack, 0},          {"Indirect", clBlack, 0},      {"Label", clPurple, 0},
      {"User Functions", clBlack, 0},  {"Directive", clGreen, 0},     {"Macro", clGreen, 0},
      {"Space", clNone, 0},
  };
  ASSERT_EQ(h->AttrCount(), 13);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSynHighlighterAttributes* a = h->FindAttribute(c.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Foreground(), c.foreground);
    EXPECT_EQ(a->Background(), clNone);
    EXPECT_EQ(a->Style(), c.style);
  }
  EXPECT_EQ(clGray, 0x808080);
  EXPECT_EQ(clBlue, 0xFF0000);  // platform colour integers are 0x00BBGGRR
  EXPECT_EQ(clPurple, 0x800080);
  EXPECT_EQ(clGreen, 0x008000);
}

TEST(ColorSettings, SaveThenLoadRoundTrips) {
  auto saved = CreateDefaultSynHighlighter();
  saved->CommentAttri()->SetBackground(clWindow);
  saved->MacroAttri()->SetStyle(fsItalic | fsStrikeOut);
  std::map<std::string, int> store;
  std::vector<std::string> order;
  SaveColors(*saved, [&](const std::string& name, int value) {
    store[name] = value;
    order.push_back(name);
  });
  ASSERT_EQ(store.size(), 13u * 3u);
  EXPECT_EQ(order[0], "Comment-Background");
  EXPECT_EQ(order[1], "Comment-Foreground");
  EXPECT_EQ(order[2], "Comment-Style");
  EXPECT_EQ(store["Reserved Word-Style"], 1);
  EXPECT_EQ(store["Label-Foreground"], 0x800080);
  EXPECT_EQ(store["Comment-Background"], static_cast<int>(0xFF000005u));
  EXPECT_EQ(store["Space-Foreground"], clNone);

  TSynMumpsMAC loaded;
  int calls = 0;
  auto sub = loaded.Subscribe([&](TSynChange) { ++calls; });
  LoadColors(loaded, [&](const std::string& name, int defaultValue) {
    auto it = store.find(name);
    return it == store.end() ? defaultValue : it->second;
  });
  EXPECT_EQ(calls, 1);
  for (int i = 0; i < loaded.AttrCount(); ++i) {
    const TSynHighlighterAttributes* a = loaded.Attribute(i);
    const TSynHighlighterAttributes* b = saved->FindAttribute(a->StoredName());
    SCOPED_TRACE(a->StoredName());
    EXPECT_EQ(a->Foreground(), b->Foreground());
    EXPECT_EQ(a->Background(), b->Background());
    EXPECT_EQ(a->Style(), b->Style());
  }
}

TEST(ColorSettings, MissingAndOddValues) {
  TSynMumps h;
  h.NumberAttri()->SetForeground(clBlue);
  LoadColors(h, [](const std::string& name, int defaultValue) {
    if (name == "Comment-Style") return 0x7FFFFFF2;  // junk bits around italic
    if (name == "Symbol-Foreground") return -1;
    return defaultValue;  // missing: keep what the attribute has
  });
  EXPECT_EQ(h.NumberAttri()->Foreground(), clBlue);
  EXPECT_EQ(h.KeyAttri()->Style(), fsBold);
  EXPECT_EQ(h.CommentAttri()->Style(), fsItalic);
  EXPECT_EQ(h.SymbolAttri()->Foreground(), -1);
  LoadColors(h, nullptr);
  SaveColors(h, nullptr);
}

TEST(Colors, PlatformColourIntegers) {
  EXPECT_TRUE(IsSystemColor(clWindow));
  EXPECT_EQ(SystemColorIndex(clWindowText), 8);
  EXPECT_FALSE(IsSystemColor(clNone));
  EXPECT_FALSE(IsRGBColor(clNone));
  EXPECT_FALSE(IsRGBColor(clWindow));
  EXPECT_TRUE(IsRGBColor(RGBColor(1, 2, 3)));
  EXPECT_EQ(ColorRed(RGBColor(1, 2, 3)), 1);
  EXPECT_EQ(ColorGreen(RGBColor(1, 2, 3)), 2);
  EXPECT_EQ(ColorBlue(RGBColor(1, 2, 3)), 3);
  EXPECT_EQ(clWindow, static_cast<TColor>(0xFF000005u));
}

}  // namespace
}  // namespace orvane::highlight
