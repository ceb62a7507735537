// Renders the user manual from Markdown to PDF at build time, with Qt's own Markdown reader and
// PDF writer, so the manual needs nothing the programs do not already use.
//
//   render_manual MANUAL.md OUTPUT.pdf
//
// Images are looked up beside the Markdown file; a missing one fails the build rather than
// leaving a hole in the manual. Screenshots wider than the text are scaled down to fit.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <cstdio>

namespace {

// Widest image on the page, in the document's layout pixels (the text of an A4 page with the
// margins below is about 660 of them wide).
constexpr double MaxImageWidth = 600.0;

bool FitImages(QTextDocument& Document, const QString& BaseDirectory) {
  bool AllFound = true;
  for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next()) {
    for (auto It = Block.begin(); !It.atEnd(); ++It) {
      const QTextFragment Fragment = It.fragment();
      if (!Fragment.isValid() || !Fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat Format = Fragment.charFormat().toImageFormat();
      const QString Path = QFileInfo(BaseDirectory + QLatin1Char('/') + Format.name()).absoluteFilePath();
      const QImage Image(Path);
      if (Image.isNull()) {
        std::fprintf(stderr, "render_manual: image not found or unreadable: %s\n", qPrintable(Path));
        AllFound = false;
        continue;
      }
      // Loaded here and handed over as a resource: printing lays out a copy of the document,
      // which would otherwise look for the file relative to nothing.
      Document.addResource(QTextDocument::ImageResource, QUrl(Format.name()), QVariant(Image));
      double Width = Image.width();
      double Height = Image.height();
      if (Width > MaxImageWidth) {
        Height = Height * MaxImageWidth / Width;
        Width = MaxImageWidth;
      }
      Format.setWidth(Width);
      Format.setHeight(Height);
      QTextCursor Cursor(&Document);
      Cursor.setPosition(Fragment.position());
      Cursor.setPosition(Fragment.position() + Fragment.length(), QTextCursor::KeepAnchor);
      Cursor.setCharFormat(Format);
    }
  }
  return AllFound;
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication Application(argc, argv);  // fonts and images need it (offscreen is enough)
  if (argc != 3) {
    std::fputs("usage: render_manual MANUAL.md OUTPUT.pdf\n", stderr);
    return 2;
  }
  const QString Input = QString::fromLocal8Bit(argv[1]);
  const QString Output = QString::fromLocal8Bit(argv[2]);
  QFile Source(Input);
  if (!Source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "render_manual: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString Markdown = QString::fromUtf8(Source.readAll());
  const QString BaseDirectory = QFileInfo(Input).absolutePath();

  QTextDocument Document;
  Document.setBaseUrl(QUrl::fromLocalFile(BaseDirectory + QLatin1Char('/')));
  QFont Body(QStringLiteral("DejaVu Sans"), 10);
  Document.setDefaultFont(Body);
  Document.setMarkdown(Markdown, QTextDocument::MarkdownDialectGitHub);
  if (Document.isEmpty()) {
    std::fprintf(stderr, "render_manual: %s is empty\n", argv[1]);
    return 1;
  }
  if (!FitImages(Document, BaseDirectory)) return 1;

  QPdfWriter Writer(Output);
  Writer.setTitle(QStringLiteral("Orvane Tools User Manual"));
  Writer.setCreator(QStringLiteral("Orvane Tools"));
  Writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 16),
                                   QPageLayout::Millimeter));
  Document.print(&Writer);
  if (!QFileInfo(Output).isFile() || QFileInfo(Output).size() == 0) {
    std::fprintf(stderr, "render_manual: %s was not written\n", argv[2]);
    return 1;
  }
  return 0;
}
