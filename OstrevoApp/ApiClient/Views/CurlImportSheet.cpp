#include "ApiClient/Views/CurlImportSheet.h"

#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/PillButton.h"
#include "Widgets/PlainTextEditor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

CurlImportSheet::CurlImportSheet(PostmanWorkspaceViewModel& vm, QWidget* parent) : QDialog(parent), vm_(vm) {
    setWindowTitle(QStringLiteral("Import cURL"));
    setMinimumSize(480, 320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Import cURL"));
    title->setFont(ApiClientStyle::font(15, QFont::DemiBold));
    column->addWidget(title);
    auto* help = new QLabel(QStringLiteral(
        "Paste a curl command. Method, URL, query params, headers, and body are applied to the request."));
    help->setWordWrap(true);
    help->setFont(ApiClientStyle::font(11));
    help->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::secondaryColor())));
    column->addWidget(help);
    editor_ = new PlainTextEditor;
    editor_->setFont(ApiClientStyle::monoFont(12));
    editor_->setMinimumHeight(160);
    editor_->document()->setDocumentMargin(8);
    editor_->setStyleSheet(
        QStringLiteral("PlainTextEditor { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(ApiClientStyle::css(ApiClientStyle::textBackground()),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    column->addWidget(editor_, 1);
    newTab_ = new QCheckBox(QStringLiteral("Open in new tab"));
    newTab_->setChecked(true);
    column->addWidget(newTab_);
    error_ = new QLabel;
    error_->setFont(ApiClientStyle::font(11));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: rgb(255,59,48);"));
    error_->hide();
    column->addWidget(error_);
    notTaken_ = new QLabel;
    notTaken_->setObjectName(QStringLiteral("curlNotTakenNotice"));
    notTaken_->setFont(ApiClientStyle::font(11));
    notTaken_->setWordWrap(true);
    notTaken_->setTextFormat(Qt::PlainText);
    notTaken_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notTaken_->hide();
    column->addWidget(notTaken_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain);
    cancel_->setAutoDefault(false);
    import_ = new PillButton(QStringLiteral("Import"), PillButtonStyle::Role::accent);
    import_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(import_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, &CurlImportSheet::runImport);
}

void CurlImportSheet::runImport() {
    QStringList notTaken;
    try {
        notTaken = vm_.importCurl(editor_->text(), newTab_->isChecked());
    } catch (const std::exception& error) {
        error_->setText(QString::fromUtf8(error.what()));
        error_->show();
        return;
    }
    error_->clear();
    error_->hide();
    if (notTaken.isEmpty()) {
        accept();
        return;
    }
    // The tab differs from the command: the sheet stays until the user has seen how.
    QString text = QStringLiteral("Imported. Not taken from the command:");
    for (const QString& line : notTaken) {
        text += QStringLiteral("\n\u2022 ") + line;
    }
    notTaken_->setText(text);
    notTaken_->show();
    import_->hide();
    editor_->setReadOnly(true);
    newTab_->setEnabled(false);
    cancel_->setText(QStringLiteral("Done"));
    disconnect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::accept);
}
