#include "TrafficFiles/Views/RulePackShareSheet.h"

#include "Platform/PlatformTexts.h"
#include "Platform/Workspace.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QColor secondaryColor(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(parent));
    label->setPalette(palette);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(parent).darker(100));
    line->setPalette(palette);
    return line;
}

QString sizeText(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeSIFormat);
}

} // namespace

RulePackShareSheet::RulePackShareSheet(NavigationManager& navigation, const RulePackShareSession& session,
                                       Platform::Workspace& workspace, QWidget* parent)
    : QDialog(parent), navigation_(navigation), workspace_(workspace), session_(session) {
    setWindowTitle(QStringLiteral("Share rule pack"));
    setModal(true);
    setMinimumSize(620, 420);
    resize(680, 460);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    outer->addLayout(buildTitleBar());
    outer->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll, 1);

    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(0);
    column->addLayout(buildIntro(content));
    column->addSpacing(22);
    column->addWidget(divider(content));
    column->addLayout(buildFacts(content));
    column->addWidget(divider(content));
    column->addLayout(buildSend(content));
    column->addStretch(1);

    scroll->setWidget(content);
    setSession(session);
}

QHBoxLayout* RulePackShareSheet::buildTitleBar() {
    // Title bar: the sheet's title and "Done", which also answers Ctrl+Escape.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 10, 16, 10);
    auto* title = new QLabel(QStringLiteral("Share rule pack"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* done = new PillButton(QStringLiteral("Done"), PillButtonStyle::Role::accent, this);
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &RulePackShareSheet::dismiss);
    auto* doneShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(doneShortcut, &QShortcut::activated, this, &RulePackShareSheet::dismiss);
    bar->addWidget(title);
    bar->addStretch(1);
    bar->addWidget(done);
    return bar;
}

QHBoxLayout* RulePackShareSheet::buildIntro(QWidget* content) {
    // What the file is.
    auto* intro = new QHBoxLayout;
    intro->setSpacing(18);
    auto* icon = new QLabel(content);
    icon->setFixedSize(52, 52);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(
        symbolPixmap(QStringLiteral("shippingbox"), secondaryColor(this), 40, devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.12); border-radius: 12px;"));
    icon->setAccessibleName(QString());
    intro->addWidget(icon, 0, Qt::AlignTop);
    intro->addWidget(secondaryLabel(QStringLiteral("This file contains Map Remote, rewrite, block, script, "
                                                   "breakpoint, and Map Local rules. Send it like any other "
                                                   "document."),
                                    content),
                     1, Qt::AlignTop);
    return intro;
}

QVBoxLayout* RulePackShareSheet::buildFacts(QWidget* content) {
    // Name and size.
    auto* facts = new QVBoxLayout;
    facts->setContentsMargins(0, 18, 0, 18);
    facts->setSpacing(14);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File"), content), 0, Qt::AlignTop);
    fileName_ = new QLabel(content);
    QFont nameFont = fileName_->font();
    nameFont.setWeight(QFont::Medium);
    fileName_->setFont(nameFont);
    fileName_->setWordWrap(true);
    fileName_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    fileName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most three lines of a long name.
    fileName_->setMaximumHeight(fileName_->fontMetrics().lineSpacing() * 3);
    fileRow->addWidget(fileName_, 1);
    facts->addLayout(fileRow);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("Size"), content));
    size_ = secondaryLabel(QString(), content);
    size_->setWordWrap(false);
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(size_, 1);
    facts->addLayout(sizeRow);
    return facts;
}

QVBoxLayout* RulePackShareSheet::buildSend(QWidget* content) {
    // Ways to send it.
    auto* send = new QVBoxLayout;
    send->setContentsMargins(0, 18, 0, 0);
    send->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Send"), content);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    send->addWidget(heading);
    auto* hint =
        secondaryLabel(QStringLiteral("Choose an app below. The system share menu opens anchored to the "
                                      "wide button so it is easier to scan."),
                       content);
    QFont hintFont = hint->font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * 0.92);
    hint->setFont(hintFont);
    send->addWidget(hint);

    auto* share = new PillButton(QStringLiteral("Choose app to share with\u2026"), PillButtonStyle::Role::plain, content);
    share->setSymbol(QStringLiteral("square.and.arrow.up"));
    shareButton_ = share;
    shareButton_->setAccessibleName(QStringLiteral("Open share menu"));
    shareButton_->setAutoDefault(false);
    shareButton_->setMinimumHeight(48);
    shareButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont shareFont = shareButton_->font();
    shareFont.setPixelSize(16);
    shareFont.setWeight(QFont::DemiBold);
    shareButton_->setFont(shareFont);
    connect(shareButton_, &QPushButton::clicked, this, &RulePackShareSheet::showShareMenu);
    send->addWidget(shareButton_);
    send->addLayout(buildFileButtons(content));
    return send;
}

QHBoxLayout* RulePackShareSheet::buildFileButtons(QWidget* content) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* reveal =
        new PillButton(Platform::platformText(QStringLiteral("Reveal in Finder")), PillButtonStyle::Role::plain, content);
    reveal->setSymbol(QStringLiteral("folder"));
    reveal->setAutoDefault(false);
    connect(reveal, &QPushButton::clicked, this, &RulePackShareSheet::revealInFinder);
    auto* copy = new PillButton(QStringLiteral("Copy path"), PillButtonStyle::Role::plain, content);
    copy->setSymbol(QStringLiteral("doc.on.doc"));
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, &RulePackShareSheet::copyPath);
    buttons->addWidget(reveal);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    return buttons;
}

void RulePackShareSheet::setSession(const RulePackShareSession& session) {
    session_ = session;
    fileName_->setText(session.displayFileName);
    size_->setText(sizeText(session.byteCount));
    if (menu_) {
        menu_->deleteLater(); // it offered the previous file
        menu_ = nullptr;
    }
}

QString RulePackShareSheet::filePath() const {
    return session_.fileURL.toLocalFile();
}

void RulePackShareSheet::revealInFinder() {
    workspace_.revealFile(filePath());
}

void RulePackShareSheet::copyPath() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(filePath());
}

void RulePackShareSheet::dismiss() {
    navigation_.setRulePackShareSession(std::nullopt);
}

QMenu* RulePackShareSheet::shareMenu() {
    if (menu_) {
        return menu_;
    }
    menu_ = new QMenu(this);
    if (workspace_.findProgram(QStringLiteral("xdg-email"))) {
        connect(menu_->addAction(QStringLiteral("Email\u2026")), &QAction::triggered, this,
                &RulePackShareSheet::emailFile);
    }
    connect(menu_->addAction(QStringLiteral("Copy File")), &QAction::triggered, this,
            &RulePackShareSheet::copyFile);
    return menu_;
}

void RulePackShareSheet::showShareMenu() {
    QMenu* menu = shareMenu();
    // Anchored to the wide button's bottom edge.
    menu->setMinimumWidth(shareButton_->width());
    menu->popup(shareButton_->mapToGlobal(QPoint(0, shareButton_->height())));
}

void RulePackShareSheet::emailFile() {
    Platform::Workspace& workspace = workspace_;
    if (const std::optional<QString> program = workspace.findProgram(QStringLiteral("xdg-email"))) {
        workspace.startProgram(*program, {QStringLiteral("--attach"), filePath()});
    }
}

void RulePackShareSheet::copyFile() {
    auto* data = new QMimeData;
    data->setUrls({session_.fileURL});
    // File managers paste a copied file from this form.
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArray("copy\n") + session_.fileURL.toEncoded());
    QApplication::clipboard()->setMimeData(data);
}
