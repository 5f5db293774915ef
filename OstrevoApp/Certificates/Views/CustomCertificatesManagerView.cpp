#include "Certificates/Views/CustomCertificatesManagerView.h"

#include "Certificates/CaTrustStore.h"
#include "Certificates/CustomCertificateStore.h"
#include "Certificates/Views/CustomCertificateRow.h"
#include "Platform/FileDialogs.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Workspace.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/SecondaryText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel* secondary(const QString& text, QWidget* parent, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    setSecondaryText(label);
    return label;
}

QString countsText(const CustomCertificateStore::ImportCounts& counts, int trusted) {
    return QStringLiteral("Imported %1, trusted %2, duplicates %3, failed %4.")
        .arg(counts.imported)
        .arg(trusted)
        .arg(counts.duplicates)
        .arg(counts.failed);
}

} // namespace

CustomCertificatesManagerView::CustomCertificatesManagerView(CustomCertificateStore& store,
                                                             Platform::FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent), store_(store), dialogs_(dialogs) {
    setObjectName(QStringLiteral("customCertificatesManager"));
    setWindowTitle(QStringLiteral("Custom Certificates"));
    setMinimumSize(700, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    layout->addLayout(makeTitleRow());

    layout->addWidget(secondary(
        Platform::platformText(QStringLiteral("Import client certificates and trust them in Keychain for custom SSL workflows.")), this,
        QStringLiteral("caption")));

    layout->addLayout(makeActionsRow());

    status_ = secondary(QString(), this, QStringLiteral("statusLine"));
    status_->hide();
    layout->addWidget(status_);

    buildArea();
    layout->addWidget(area_, 1);

    connect(&store_, &CustomCertificateStore::certificatesChanged, this, &CustomCertificatesManagerView::rebuildRows);
    connect(&store_, &CustomCertificateStore::busyChanged, this, &CustomCertificatesManagerView::setBusy);
    rebuildRows();
}

// The heading with its Done button.
QHBoxLayout* CustomCertificatesManagerView::makeTitleRow() {
    auto* title = new QHBoxLayout();
    title->setSpacing(10);
    auto* shield = new QLabel(this);
    shield->setPixmap(symbolPixmap(QStringLiteral("checkmark.shield"), palette().color(QPalette::WindowText), 22,
                                   devicePixelRatioF()));
    title->addWidget(shield);
    auto* heading = new QLabel(QStringLiteral("Custom Certificates"), this);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    title->addWidget(heading);
    title->addStretch(1);
    auto* done = new PillButton(QStringLiteral("Done"), PillButtonStyle::Role::accent, this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    title->addWidget(done);
    return title;
}

// Import and the trust store's own tool, with the busy line beside them.
QHBoxLayout* CustomCertificatesManagerView::makeActionsRow() {
    auto* actions = new QHBoxLayout();
    actions->setSpacing(10);
    // "&&": a lone ampersand would mark a keyboard shortcut and vanish from the title.
    import_ = new PillButton(QStringLiteral("Add && Trust Certificates\u2026"), PillButtonStyle::Role::accent,
                             this);
    import_->setObjectName(QStringLiteral("importButton"));
    import_->setAutoDefault(false);
    connect(import_, &QPushButton::clicked, this, &CustomCertificatesManagerView::presentImportPanel);
    actions->addWidget(import_);
    auto* keychain = new PillButton(Platform::platformText(QStringLiteral("Open Keychain Access")),
                                    PillButtonStyle::Role::plain, this);
    keychain->setAutoDefault(false);
    // Keychain Access on macOS; the certificates' folder on the Linux desktop.
    connect(keychain, &QPushButton::clicked, this,
            [this] { store_.trustStore().openManualInstall(QString()); });
    actions->addWidget(keychain);
    busy_ = secondary(Platform::platformText(QStringLiteral("Working with Keychain\u2026")), this, QStringLiteral("busyLabel"));
    busy_->hide();
    actions->addWidget(busy_);
    actions->addStretch(1);
    return actions;
}

// The certificates' list, or a word that there are none.
void CustomCertificatesManagerView::buildArea() {
    area_ = new QStackedWidget(this);
    auto* empty = new QWidget(area_);
    empty->setObjectName(QStringLiteral("emptyArea"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    auto* emptySymbol = new QLabel(empty);
    emptySymbol->setPixmap(symbolPixmap(QStringLiteral("doc.badge.plus"), QColor(128, 128, 128), 22,
                                        devicePixelRatioF()));
    emptyLayout->addWidget(emptySymbol, 0, Qt::AlignHCenter);
    auto* emptyText = secondary(QStringLiteral("No custom certificates added yet."), empty, QStringLiteral("emptyText"));
    // One line: wrapped, the centred label takes a narrow width and loses its second line.
    emptyText->setWordWrap(false);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    area_->addWidget(empty);
    auto* scroll = new QScrollArea(area_);
    scroll->setWidgetResizable(true);
    rows_ = new QWidget(scroll);
    rows_->setObjectName(QStringLiteral("certificateList"));
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setSpacing(4);
    scroll->setWidget(rows_);
    area_->addWidget(scroll);
}

QString CustomCertificatesManagerView::statusText() const {
    return status_->isHidden() ? QString() : status_->text();
}

void CustomCertificatesManagerView::setStatus(const QString& text) {
    status_->setText(text);
    status_->show();
}

void CustomCertificatesManagerView::setBusy(bool busy) {
    // The keychain tool may wait for a password; nothing else starts meanwhile.
    busy_->setVisible(busy);
    import_->setEnabled(!busy);
    rows_->setEnabled(!busy);
}

void CustomCertificatesManagerView::rebuildRows() {
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ImportedCustomCertificate& record : store_.certificates()) {
        auto* row = new CustomCertificateRow(record, rows_);
        const QString fingerprint = record.fingerprintSHA256;
        const QUuid id = record.id;
        connect(row, &CustomCertificateRow::copyRequested, this, [this, fingerprint] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(fingerprint);
            setStatus(QStringLiteral("Fingerprint copied."));
        });
        connect(row, &CustomCertificateRow::removeRequested, this, [this, id] {
            store_.removeCertificate(id, [self = QPointer<CustomCertificatesManagerView>(this)](
                                             std::optional<QString> problem) {
                if (self) {
                    self->setStatus(problem.value_or(QStringLiteral("Certificate removed.")));
                }
            });
        });
        rowsLayout_->addWidget(row);
    }
    rowsLayout_->addStretch(1);
    area_->setCurrentIndex(store_.certificates().isEmpty() ? 0 : 1);
}

void CustomCertificatesManagerView::presentImportPanel() {
    Platform::OpenPanelOptions options;
    options.allowedFileTypes = {QStringLiteral("pem"), QStringLiteral("cer"), QStringLiteral("crt"),
                                QStringLiteral("der")};
    options.allowsMultipleSelection = true;
    options.canChooseDirectories = false;
    options.canChooseFiles = true;
    dialogs_.runOpenPanel(options, [self = QPointer<CustomCertificatesManagerView>(this)](QStringList paths) {
        if (self) {
            self->handleImportPanelResult(paths);
        }
    });
}

void CustomCertificatesManagerView::handleImportPanelResult(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    const CustomCertificateStore::ImportCounts counts = store_.importCertificates(paths);
    if (counts.importedIds.isEmpty()) {
        setStatus(countsText(counts, 0));
        return;
    }
    // A trusted root can intercept anything: the user sees exactly what they are about to trust.
    QStringList lines;
    for (const QUuid& id : counts.importedIds) {
        if (const auto summary = store_.summary(id)) {
            lines.append(QStringLiteral("Subject: %1\nIssuer: %2\nSHA-256: %3")
                             .arg(summary->subject, summary->issuer, summary->fingerprint));
        }
    }
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Trust These Certificates as Root?");
    alert.informativeText = lines.join(QStringLiteral("\n\n"));
    alert.buttons = {QStringLiteral("Trust as Root"), QStringLiteral("Keep Untrusted")};
    dialogs_.runAlert(
        alert, [self = QPointer<CustomCertificatesManagerView>(this), counts](int button) {
            if (!self) {
                return;
            }
            if (button != 0) {
                self->setStatus(countsText(counts, 0));
                return;
            }
            self->store_.trustInKeychain(counts.importedIds, [self, counts](CustomCertificateStore::TrustCounts t) {
                if (self) {
                    self->setStatus(countsText(counts, t.trusted));
                }
            });
        });
}
