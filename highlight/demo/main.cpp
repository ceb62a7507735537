// Shows sample M, MAC and INT routines in three editors coloured by our highlighters with the
// program's default colours. "--quit-after MS" closes it after MS milliseconds (for scripted
// screenshots under Xvfb).
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "highlight/SynHighlighterCacheINT.h"
#include "highlight/SynHighlighterCacheMAC.h"
#include "highlight/SynHighlighterColors.h"
#include "highlight/SynHighlighterMumps.h"
#include "highlight/qsci/SynQsciLexer.h"

using namespace orvane::highlight;

namespace {

const char* const kMumpsSample =
    "XUSRB1 ;ISC/SAW - sign-on utilities ;05/12/2004\n"
    " ;;8.0;KERNEL;**1,2**;Jul 10, 1995\n"
    "EN(DUZ,X) ; entry point; returns 1 on success\n"
    " N %,I,Y S Y=$G(^VA(200,+DUZ,0)) Q:Y=\"\" 0\n"
    " F I=1:1:$L(X,\"^\") S %=$P(X,\"^\",I) D:%]\"\" SET(%)\n"
    " I $D(^XUSEC(\"XUMGR\",DUZ)) D  Q 1\n"
    " . S ^TMP($J,\"A\",I)=$$UP^XLFSTR(%)_\" \"_$H\n"
    " . W !,\"Job: \",^$JOB($J),\" \",@X@(1)\n"
    " E  S X=1..2 ; a range written with two periods\n"
    "123 Q $ZV\n";

const char* const kMacSample =
    "#include %occStatus\n"
    "#define AA 789\n"
    "Label(params) public {\n"
    " write $$$AA,!\n"
    " s $ZT=\"ProcErr\" ; some example\n"
    " i $LL(parList)<2  d\n"
    " . s Number=1.5,odd=Number#2\n"
    " e  s str=\"CallProc^\"_$$userfunc()\n"
    " s obj=##class(%Library.ListOfDataTypes).%New()\n"
    " q $$$OK\n"
    "}\n";

const char* const kIntSample =
    "Test ; compiled from Test.MAC\n"
    " /* a block comment\n"
    "    spanning lines: s x=1 */ s y=$listtostring($lb(1,2))\n"
    " try { s z=y/2 // trailing comment\n"
    " } catch ex { w ex.DisplayString() }\n"
    " q:$isobject(z) z  q \"\"\n";

QWidget* Panel(const QString& title, const char* text, TSynCustomHighlighter& h, QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(new QLabel(title, panel));
  auto* editor = new QsciScintilla(panel);
  editor->setUtf8(false);
  auto* lexer = new qsci::TSynQsciLexer(editor);
  lexer->SetHighlighter(&h);
  lexer->SetBaseFont(QFont("DejaVu Sans Mono", 10));
  editor->setLexer(lexer);
  editor->setMarginLineNumbers(0, true);
  editor->setMarginWidth(0, "0000");
  editor->setText(QString::fromLatin1(text));
  layout->addWidget(editor);
  return panel;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto defaults = CreateDefaultSynHighlighter();
  TSynMumps mumps;
  TSynCacheMAC mac;
  TSynCacheINT cacheInt;
  CopyColors(*defaults, mumps);
  CopyColors(*defaults, mac);
  CopyColors(*defaults, cacheInt);

  QSplitter window(Qt::Vertical);
  window.setWindowTitle("Orvane highlighters");
  window.addWidget(Panel("M (TSynMumps)", kMumpsSample, mumps, &window));
  window.addWidget(Panel("MAC (TSynCacheMAC)", kMacSample, mac, &window));
  window.addWidget(Panel("INT (TSynCacheINT)", kIntSample, cacheInt, &window));
  window.resize(900, 820);
  window.show();

  const QStringList args = app.arguments();
  const int at = static_cast<int>(args.indexOf("--quit-after"));
  if (at >= 0 && at + 1 < args.size()) QTimer::singleShot(args[at + 1].toInt(), &app, &QApplication::quit);
  return app.exec();
}
