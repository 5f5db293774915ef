#include "WebSocket/Views/FrameDetailView.h"

#include "Platform/Scheduler.h"
#include "WebSocket/Views/FrameTexts.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QString rgba(QColor c, double alpha = 1.0) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha * c.alphaF());
}

QFont systemFont(int pointSize, bool mono, QFont::Weight weight = QFont::Normal) {
    QFont f = mono ? monospaceFont() : QApplication::font();
    f.setPointSize(pointSize);
    f.setWeight(weight);
    return f;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.4);"));
    return line;
}

QWidget* field(const QString& label, QLabel*& value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* caption = new QLabel(label.toUpper(), box);
    caption->setFont(systemFont(9, false, QFont::DemiBold));
    caption->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.8);"));
    value = new QLabel(box);
    value->setFont(systemFont(12, true));
    layout->addWidget(caption);
    layout->addWidget(value);
    return box;
}

const QColor kOrange(255, 149, 0);
const QColor kGreen(52, 199, 89);

} // namespace

FrameDetailView::FrameDetailView(Platform::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler) {
    setObjectName(QStringLiteral("FrameDetailView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 9, 14, 9);
    headerRow->setSpacing(10);
    auto* titleBox = new QHBoxLayout();
    titleBox->setSpacing(5);
    dot_ = new QWidget(header);
    dot_->setFixedSize(8, 8);
    title_ = new QLabel(header);
    title_->setObjectName(QStringLiteral("frameDirection"));
    title_->setFont(systemFont(12, false, QFont::DemiBold));
    titleBox->addWidget(dot_);
    titleBox->addWidget(title_);
    headerRow->addLayout(titleBox);
    badge_ = new QLabel(header);
    badge_->setObjectName(QStringLiteral("frameBadge"));
    badge_->setFont(systemFont(11, true, QFont::Bold));
    headerRow->addWidget(badge_);
    headerRow->addStretch(1);
    date_ = new QLabel(header);
    date_->setObjectName(QStringLiteral("frameDate"));
    date_->setFont(systemFont(11, true));
    date_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(palette().color(QPalette::WindowText), 0.6)));
    headerRow->addWidget(date_);
    copy_ = new QPushButton(header);
    copy_->setObjectName(QStringLiteral("frameCopy"));
    connect(copy_, &QPushButton::clicked, this, &FrameDetailView::copyPayload);
    headerRow->addWidget(copy_);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    auto* fields = new QWidget(this);
    auto* fieldRow = new QHBoxLayout(fields);
    fieldRow->setContentsMargins(14, 7, 14, 7);
    fieldRow->setSpacing(20);
    fieldRow->addWidget(field(QStringLiteral("Size"), size_, fields));
    fieldRow->addWidget(field(QStringLiteral("Frame"), ordinal_, fields));
    fieldRow->addWidget(field(QStringLiteral("FIN"), fin_, fields));
    size_->setObjectName(QStringLiteral("frameSize"));
    ordinal_->setObjectName(QStringLiteral("frameOrdinal"));
    fin_->setObjectName(QStringLiteral("frameFin"));
    truncation_ = new QWidget(fields);
    truncation_->setObjectName(QStringLiteral("frameTruncated"));
    auto* truncationRow = new QHBoxLayout(truncation_);
    truncationRow->setContentsMargins(0, 0, 0, 0);
    truncationRow->setSpacing(4);
    auto* warning = new QLabel(truncation_);
    warning->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), kOrange, 10));
    auto* note = new QLabel(QStringLiteral("Truncated to 64 KB"), truncation_);
    note->setFont(systemFont(11, false));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(kOrange)));
    truncationRow->addWidget(warning);
    truncationRow->addWidget(note);
    fieldRow->addWidget(truncation_);
    fieldRow->addStretch(1);
    layout->addWidget(fields);
    layout->addWidget(divider(this));

    payload_ = new QTextEdit(this);
    payload_->setObjectName(QStringLiteral("framePayload"));
    payload_->setReadOnly(true);
    payload_->setFrameShape(QFrame::NoFrame);
    payload_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    payload_->document()->setDocumentMargin(14);
    layout->addWidget(payload_, 1);
    setCopied(false);
}

void FrameDetailView::setFrame(const WsFrame& frame) {
    frame_ = frame;
    const QColor direction = FrameTexts::directionColor(frame.direction);
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(rgba(direction)));
    title_->setText(frame.direction == WsDirection::clientToServer ? QStringLiteral("Client → Server")
                                                                   : QStringLiteral("Server → Client"));
    const QColor color = frame.displayColor();
    badge_->setText(FrameTexts::opcodeLabel(frame.opcode));
    badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 6px;")
                              .arg(rgba(ReadableColor::shadeIn(color, palette(), 0.18)), rgba(color, 0.18)));
    date_->setText(FrameTexts::fullDate(frame.timestampMs));
    size_->setText(frame.sizeText());
    ordinal_->setText(FrameTexts::ordinal(frame.index));
    fin_->setText(frame.fin ? QStringLiteral("yes") : QStringLiteral("no"));
    truncation_->setVisible(frame.truncated);

    QString shown;
    QFont font = systemFont(12, true);
    QString colour = QStringLiteral("palette(text)");
    if (frame.payloadText.isEmpty()) {
        shown = frame.isControl() ? QStringLiteral("(control frame — no payload)")
                                  : QStringLiteral("(empty payload)");
        font = systemFont(12, false);
        colour = QStringLiteral("palette(mid)");
    } else if (frame.opcode == WsOpcode::text) {
        if (auto pretty = FrameTexts::prettyPayload(frame.payloadText)) {
            shown = *pretty;
        } else {
            shown = frame.payloadText;
            font = systemFont(12, false);
        }
    } else {
        shown = FrameTexts::shownPayload(frame);
        font = systemFont(11, true);
        colour = QStringLiteral("palette(mid)");
    }
    payload_->setFont(font);
    payload_->setStyleSheet(QStringLiteral("QTextEdit { color: %1; }").arg(colour));
    payload_->setPlainText(shown);
}

QString FrameDetailView::payloadShown() const {
    return payload_->toPlainText();
}

void FrameDetailView::copyPayload() {
    QApplication::clipboard()->setText(frame_.payloadText);
    setCopied(true);
    // Every click schedules its own reset; the earliest one turns the label back.
    scheduler_.after(1500, this, [this] { setCopied(false); });
}

void FrameDetailView::setCopied(bool copied) {
    copied_ = copied;
    // Secondary is the window text faded, not the frame colour Mid, which reads as a disabled button.
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55);
    const QColor colour = copied ? kGreen : secondary;
    copy_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    copy_->setIcon(
        symbolIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), colour, 11));
}
