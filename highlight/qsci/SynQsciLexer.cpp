#include "highlight/qsci/SynQsciLexer.h"

#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <string_view>

namespace orvane::highlight::qsci {

namespace {

constexpr int kMaxStyles = 32;  // a custom lexer has 5 style bits

// Default word characters until a highlighter is set: those of the M highlighters.
void FillMumpsWordChars(char* out) {
  int n = 0;
  for (int c = 1; c < 256; ++c) {
    const bool word = c == '%' || c == '^' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                      (c >= 'a' && c <= 'z') || (c >= 192 && c != 215 && c != 247);
    if (word) out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
}

}  // namespace

TSynQsciLexer::TSynQsciLexer(QObject* parent)
    : QsciLexerCustom(parent), FLanguage("Cache Object Script") {
  FBaseFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QPalette palette = QGuiApplication::palette();
  FDefaultText = palette.color(QPalette::Text);
  FDefaultPaper = palette.color(QPalette::Base);
  QsciLexer::setDefaultFont(FBaseFont);
  QsciLexer::setDefaultColor(FDefaultText);
  QsciLexer::setDefaultPaper(FDefaultPaper);
  FillMumpsWordChars(FWordChars);
}

TSynQsciLexer::~TSynQsciLexer() = default;

void TSynQsciLexer::SetHighlighter(TSynCustomHighlighter* highlighter) {
  if (highlighter == FHighlighter) return;
  FSubscription.Reset();
  FHighlighter = highlighter;
  if (FHighlighter) {
    FSubscription = FHighlighter->Subscribe([this](TSynChange change) { OnHighlighterChange(change); });
    FLanguage = QByteArray::fromStdString(FHighlighter->GetLanguageName());
  }
  UpdateWordChars();
  ApplyStyles();
  Rehighlight();
}

void TSynQsciLexer::SetBaseFont(const QFont& font) {
  FBaseFont = font;
  QsciLexer::setDefaultFont(font);
  ApplyStyles();
}

void TSynQsciLexer::SetDefaultColors(const QColor& text, const QColor& paper) {
  FDefaultText = text;
  FDefaultPaper = paper;
  QsciLexer::setDefaultColor(text);
  QsciLexer::setDefaultPaper(paper);
  ApplyStyles();
}

int TSynQsciLexer::StyleOf(const TSynHighlighterAttributes* attr) {
  if (!attr) return 0;
  const int style = attr->Index() + 1;
  return style > 0 && style < kMaxStyles ? style : 0;
}

int TSynQsciLexer::StyleCount() const {
  return FHighlighter ? std::min(FHighlighter->AttrCount() + 1, kMaxStyles) : 1;
}

const TSynHighlighterAttributes* TSynQsciLexer::AttributeOfStyle(int style) const {
  if (!FHighlighter || style < 1 || style >= StyleCount()) return nullptr;
  return FHighlighter->Attribute(style - 1);
}

QColor TSynQsciLexer::ToQColor(TColor color, const QColor& fallback) {
  if (color == clNone || color == clDefault) return fallback;
  if (IsSystemColor(color)) {
    const QPalette palette = QGuiApplication::palette();
    switch (SystemColorIndex(color)) {
      case 4: return palette.color(QPalette::Window);            // menu
      case 5: return palette.color(QPalette::Base);              // window
      case 7: return palette.color(QPalette::WindowText);        // menu text
      case 8: return palette.color(QPalette::Text);              // window text
      case 13: return palette.color(QPalette::Highlight);        // highlight
      case 14: return palette.color(QPalette::HighlightedText);  // highlight text
      case 15: return palette.color(QPalette::Button);           // button face
      case 17: return palette.color(QPalette::PlaceholderText);  // gray text
      case 18: return palette.color(QPalette::ButtonText);       // button text
      default: return fallback;
    }
  }
  if (!IsRGBColor(color)) return fallback;
  return QColor(ColorRed(color), ColorGreen(color), ColorBlue(color));
}

const char* TSynQsciLexer::language() const { return FLanguage.constData(); }

QString TSynQsciLexer::description(int style) const {
  if (style == 0) return QStringLiteral("Default");
  if (const TSynHighlighterAttributes* attr = AttributeOfStyle(style))
    return QString::fromLatin1(attr->StoredName().data(), static_cast<qsizetype>(attr->StoredName().size()));
  return QString();
}

QColor TSynQsciLexer::defaultColor(int style) const {
  const TSynHighlighterAttributes* attr = AttributeOfStyle(style);
  return attr ? ToQColor(attr->Foreground(), FDefaultText) : FDefaultText;
}

QColor TSynQsciLexer::defaultPaper(int style) const {
  const TSynHighlighterAttributes* attr = AttributeOfStyle(style);
  return attr ? ToQColor(attr->Background(), FDefaultPaper) : FDefaultPaper;
}

QFont TSynQsciLexer::defaultFont(int style) const {
  QFont font = FBaseFont;
  if (const TSynHighlighterAttributes* attr = AttributeOfStyle(style)) {
    const TFontStyles s = attr->Style();
    font.setBold((s & fsBold) != 0);
    font.setItalic((s & fsItalic) != 0);
    font.setUnderline((s & fsUnderline) != 0);
    font.setStrikeOut((s & fsStrikeOut) != 0);
  }
  return font;
}

void TSynQsciLexer::ApplyStyles() {
  // QsciLexer caches each style's data; set them all so the editor hears of every change.
  for (int style = 0; style < StyleCount(); ++style) {
    setColor(defaultColor(style), style);
    setPaper(defaultPaper(style), style);
    setFont(defaultFont(style), style);
  }
}

void TSynQsciLexer::UpdateWordChars() {
  if (FHighlighter) {
    const TSynIdentChars& chars = FHighlighter->GetIdentChars();
    int n = 0;
    for (int c = 1; c < 256; ++c)
      if (chars.test(static_cast<std::size_t>(c))) FWordChars[n++] = static_cast<char>(c);
    FWordChars[n] = '\0';
  } else {
    FillMumpsWordChars(FWordChars);
  }
  if (QsciScintilla* ed = editor()) ed->SendScintilla(QsciScintillaBase::SCI_SETWORDCHARS, 0UL, FWordChars);
}

void TSynQsciLexer::OnHighlighterChange(TSynChange change) {
  if (change == TSynChange::Attributes) {
    ApplyStyles();
    return;
  }
  // The highlighter is going away: forget it without calling it again.
  FSubscription = TSynSubscription();
  FHighlighter = nullptr;
  UpdateWordChars();
  Rehighlight();
}

void TSynQsciLexer::setEditor(QsciScintilla* newEditor) {
  if (QsciScintilla* old = editor())
    disconnect(old, &QsciScintillaBase::SCN_MODIFIED, this, &TSynQsciLexer::OnModified);
  QsciLexerCustom::setEditor(newEditor);
  MarkAllDirty();
  if (newEditor) {
    connect(newEditor, &QsciScintillaBase::SCN_MODIFIED, this, &TSynQsciLexer::OnModified);
    newEditor->SendScintilla(QsciScintillaBase::SCI_SETWORDCHARS, 0UL, FWordChars);
  }
}

void TSynQsciLexer::MarkAllDirty() {
  FValidEnd = 0;
  FDirtyEnd = -1;
  QsciScintilla* ed = editor();
  FKnownLength = ed ? static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) : 0;
}

void TSynQsciLexer::Rehighlight() {
  MarkAllDirty();
  if (QsciScintilla* ed = editor()) {
    // Everything counts as unstyled again; the editor asks for what it shows.
    ed->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0UL, 0L);
    ed->viewport()->update();
  }
}

void TSynQsciLexer::OnModified(int position, int modificationType, const char*, int length) {
  if (length <= 0 || position < 0) return;
  if (modificationType & QsciScintillaBase::SC_MOD_INSERTTEXT) {
    FKnownLength += length;
    if (FValidEnd > position) FValidEnd += length;
    if (FDirtyEnd >= position) FDirtyEnd += length;
    FDirtyEnd = std::max(FDirtyEnd, position + length);
  } else if (modificationType & QsciScintillaBase::SC_MOD_DELETETEXT) {
    FKnownLength -= length;
    if (FValidEnd > position) FValidEnd = std::max(position, FValidEnd - length);
    if (FDirtyEnd > position) FDirtyEnd = std::max(position, FDirtyEnd - length);
    FDirtyEnd = std::max(FDirtyEnd, position);
  }
}

void TSynQsciLexer::FlushStyles(int from) {
  if (FStyles.empty()) return;
  QsciScintilla* ed = editor();
  ed->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(from), 0L);
  ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(FStyles.size()), FStyles.data());
  FStyles.clear();
}

void TSynQsciLexer::styleText(int start, int end) {
  QsciScintilla* ed = editor();
  if (!ed) return;
  using Sci = QsciScintillaBase;
  const int length = static_cast<int>(ed->SendScintilla(Sci::SCI_GETLENGTH));
  end = std::clamp(end, 0, length);
  start = std::clamp(start, 0, end);
  int line = static_cast<int>(ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start)));
  const int lineCount = static_cast<int>(ed->SendScintilla(Sci::SCI_GETLINECOUNT));
  int pos = static_cast<int>(ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
  FLastPassLines = 0;
  FStyles.clear();

  if (!FHighlighter) {
    FStyles.assign(static_cast<std::size_t>(end - pos), '\0');
    FlushStyles(pos);
    return;
  }

  // The document's bytes in one piece; valid until the text changes, which styling never does.
  const char* text = static_cast<const char*>(ed->SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER));
  if (!text) return;

  const auto startStateOf = [&](int l) {
    if (l > 0) return static_cast<int>(ed->SendScintilla(Sci::SCI_GETLINESTATE, static_cast<unsigned long>(l - 1)));
    FHighlighter->ResetRange();
    return FHighlighter->GetRange();
  };

  const int first = pos;
  int segment = pos;  // where the styles collected in FStyles begin
  int state = startStateOf(line);
  bool settled = false;  // everything from pos to end is styled as it should be
  const bool behind = length != FKnownLength;
  bool mayStop = !behind;  // and no longer once the pass went on past FValidEnd
  while (line < lineCount) {
    // Scintilla ends a line at CR, LF or CR LF.
    int lineEnd = pos;
    while (lineEnd < length && text[lineEnd] != '\n' && text[lineEnd] != '\r') ++lineEnd;
    int next = lineEnd;
    if (next < length) next += (text[next] == '\r' && next + 1 < length && text[next + 1] == '\n') ? 2 : 1;

    FHighlighter->SetRange(state);
    FHighlighter->SetLine(std::string_view(text + pos, static_cast<std::size_t>(lineEnd - pos)), line);
    while (!FHighlighter->GetEol()) {
      FStyles.append(FHighlighter->GetToken().size(), static_cast<char>(StyleOf(FHighlighter->GetTokenAttribute())));
      FHighlighter->Next();
    }
    FStyles.append(static_cast<std::size_t>(next - lineEnd), '\0');
    const int newState = FHighlighter->GetRange();
    const int oldState = static_cast<int>(ed->SendScintilla(Sci::SCI_GETLINESTATE, static_cast<unsigned long>(line)));
    if (oldState != newState)
      ed->SendScintilla(Sci::SCI_SETLINESTATE, static_cast<unsigned long>(line), static_cast<long>(newState));
    ++FLastPassLines;

    const bool unchanged = mayStop && pos > FDirtyEnd && pos < FValidEnd;
    pos = next;
    ++line;
    state = newState;
    if (unchanged && oldState == newState) {
      // Styled before, unchanged, and the next line starts as before: nothing to do up to
      // FValidEnd. Beyond it, go on where styling stopped last time.
      FlushStyles(segment);
      if (FValidEnd >= end) {
        settled = true;
        break;
      }
      line = static_cast<int>(ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(FValidEnd)));
      pos = static_cast<int>(ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
      segment = pos;
      state = startStateOf(line);
      mayStop = false;
      continue;
    }
    // Stop at the end of the request, except for the empty last line after a final break.
    if (pos >= end && (pos < length || line >= lineCount)) break;
  }
  FlushStyles(segment);

  if (behind) {
    // The edit still to be reported lies after first (the editor restarts styling at its
    // line) and will move every position after it: keep only what is before first.
    FValidEnd = std::min(FValidEnd, first);
  } else if (settled) {
    if (pos < end) ed->SendScintilla(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(end), 0L);
  } else {
    // Everything up to pos is right now; what follows may have been styled from another start
    // state and must be scanned again before it can be relied on.
    FValidEnd = line >= lineCount ? length : pos;
  }
  FDirtyEnd = -1;
}

}  // namespace orvane::highlight::qsci
