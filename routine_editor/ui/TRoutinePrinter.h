#pragma once
// Printing a routine: its text as the editor colours it, the routine's name at the top of each
// page and the page number at the bottom.
#include <Qsci/qsciprinter.h>

#include <QString>

namespace orvane::routine_editor {

class TRoutinePrinter : public QsciPrinter {
 public:
  TRoutinePrinter();
  void SetTitle(const QString& Title) { FTitle = Title; }
  void formatPage(QPainter& Painter, bool Drawing, QRect& Area, int PageNumber) override;

 private:
  QString FTitle;
};

}  // namespace orvane::routine_editor
