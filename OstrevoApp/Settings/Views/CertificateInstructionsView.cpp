#include "Settings/Views/CertificateInstructionsView.h"

#include "Settings/Views/InstructionSheet.h"
#include "Widgets/MonospaceFont.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* styledLabel(const QString& text, QWidget* parent, qreal scale, bool bold, bool secondary) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

CertificateInstructionsView::CertificateInstructionsView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("certificateInstructionsView"));
    setWindowTitle(QStringLiteral("Certificate Installation"));
    InstructionSheet sheet(this);
    done_ = sheet.doneButton();
    QWidget* content = sheet.content();
    QVBoxLayout* column = sheet.column();
    column->addWidget(styledLabel(QStringLiteral("Certificate Installation"), content, 1.5, true, false));

    auto* steps = new QVBoxLayout;
    steps->setSpacing(12);
    const QStringList macSteps = {
        // The export lives in the Setup menu; this sheet has no button of its own for it.
        QStringLiteral("Choose Setup \u2192 Export \u2192 CA Certificate (PEM)\u2026 and save the .pem file"),
        QStringLiteral("Open Terminal and run: open -a 'Keychain Access'"),
        QStringLiteral("In Keychain Access, go to File > Import Items..."),
        QStringLiteral("Select the exported quenloft-ca.pem file"),
        QStringLiteral("Enter your password when prompted"),
        QStringLiteral("Find 'Quenloft CA' in the login keychain (or search for it)"),
        QStringLiteral("Double-click the certificate to open its details"),
        QStringLiteral("Expand the 'Trust' section at the top"),
        QStringLiteral("Set 'When using this certificate' dropdown to 'Always Trust'"),
        QStringLiteral("Close the window and enter your password again to confirm"),
    };
    sheet.addSteps(steps, macSteps);
    steps->addSpacing(8);
    steps->addWidget(divider(content));
    steps->addSpacing(8);
    QLabel* quickTest = styledLabel(QStringLiteral("Quick Test (Terminal)"), content, 1.0, true, false);
    quickTest->setContentsMargins(0, 8, 0, 0);
    steps->addWidget(quickTest);
    QLabel* after = styledLabel(QStringLiteral("After installing the certificate, test with:"), content, 0.85,
                                false, true);
    after->setContentsMargins(0, 0, 0, 4);
    steps->addWidget(after);
    command_ = new QLabel(QLatin1String(testCommand), content);
    command_->setObjectName(QStringLiteral("testCommand"));
    QFont mono = monospaceFont();
    command_->setFont(mono);
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    command_->setStyleSheet(QStringLiteral(
        "QLabel { padding: 8px; border-radius: 4px; background-color: rgba(128,128,128,26); }"));
    steps->addWidget(command_);
    QLabel* note = styledLabel(
        QStringLiteral("Note: Replace ~/quenloft-ca.pem with the actual path to your exported certificate"),
        content, 0.85, false, true);
    note->setContentsMargins(0, 4, 0, 0);
    steps->addWidget(note);
    steps->addSpacing(8);
    steps->addWidget(divider(content));
    steps->addSpacing(8);
    QLabel* android = styledLabel(QStringLiteral("Android (HTTPS intercept)"), content, 1.0, true, false);
    android->setContentsMargins(0, 4, 0, 0);
    steps->addWidget(android);
    const QStringList androidSteps = {
        QStringLiteral("Use \u201CExport CA for Android (DER)\u201D and save quenloft-ca.crt"),
        QStringLiteral("Copy the file to the phone (email, cloud, USB, or local HTTP download)"),
        QStringLiteral(
            "Settings \u2192 Security \u2192 Install CA certificate (or Encryption & credentials)"),
        QStringLiteral("Set Wi\u2011Fi manual proxy to this Mac\u2019s LAN IP and port 9090"),
    };
    sheet.addSteps(steps, androidSteps);
    QLabel* pinning =
        styledLabel(QStringLiteral("Many apps use certificate pinning and will not show decrypted "
                                   "HTTPS even with the CA installed."),
                    content, 0.85, false, true);
    pinning->setContentsMargins(0, 4, 0, 0);
    steps->addWidget(pinning);
    column->addLayout(steps);
    sheet.finish();
    resize(700, 640);
}
