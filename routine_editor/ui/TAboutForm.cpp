/*
 * Builds the About dialog: a picture on the left, a column with the product name in a larger bold
 * font, the version line and two clickable links, and an OK button below that accepts the dialog.
 */
#include "routine_editor/ui/TAboutForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "routine_editor/dialogs/TIcons.h"

#ifndef ORVANE_VERSION_TEXT
// Builds that do not define the version text get this default.
#define ORVANE_VERSION_TEXT "0.1"
#endif

namespace orvane::routine_editor {

QString TAboutForm::VersionText() { return QStringLiteral(ORVANE_VERSION_TEXT); }

TAboutForm::TAboutForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("About Orvane Routine Editor"));
  setObjectName(QStringLiteral("AboutForm"));
  auto* Picture = new QLabel(this);
  Picture->setPixmap(TIcons::Picture(64, 120));
  auto* Product = new QLabel(QStringLiteral("Orvane Client Utilities"), this);
  // The product line uses the label's own font, three points larger and bold.
  QFont Big = Product->font();
  Big.setPointSize(Big.pointSize() + 3);
  Big.setBold(true);
  Product->setFont(Big);
  auto* Version = new QLabel(QStringLiteral("Version %1").arg(VersionText()), this);
  Version->setObjectName(QStringLiteral("lblVersion"));
  // Each link is a rich-text label with external links turned on, so a click is passed to the
  // desktop's URL handler.
  auto Link = [this](const QString& Url, const QString& Text) {
    auto* Label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(Url, Text), this);
    Label->setTextFormat(Qt::RichText);
    Label->setOpenExternalLinks(true);
    return Label;
  };
  auto* Mail = Link(QStringLiteral("mailto:support@orvane-tools.example"), QStringLiteral("support@orvane-tools.example"));
  auto* Web = Link(QStringLiteral("https://orvane-tools.example/"), QStringLiteral("orvane-tools.example"));
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* Text = new QVBoxLayout;
  Text->addWidget(Product);
  Text->addWidget(Version);
  Text->addSpacing(8);
  Text->addWidget(Mail);
  Text->addWidget(Web);
  // The stretch keeps the text lines together at the top of the column.
  Text->addStretch();
  auto* Top = new QHBoxLayout;
  Top->addWidget(Picture);
  // Stretch factor 1 gives the text column any extra width, while the picture keeps its size.
  Top->addLayout(Text, 1);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Top);
  Layout->addWidget(Buttons);
}

}  // namespace orvane::routine_editor
