#include "Inspector/Views/CutBodyNotice.h"

#include "BodyPreview/MediaFormatting.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* CutBodyNotice::around(QWidget* body, const QByteArray& captured, std::optional<quint64> cutBodySize,
                               const std::optional<QString>& notKept, QWidget* parent) {
    const std::optional<QString> notice = cutBodyNotice(captured, cutBodySize, notKept);
    if (!notice) {
        return body;
    }
    return new CutBodyNotice(body, *notice, QStringLiteral("cutBodyNotice"), parent);
}

QWidget* CutBodyNotice::arriving(QWidget* body, const QByteArray& captured, QWidget* parent) {
    return new CutBodyNotice(body,
                             QStringLiteral("Receiving\u2026 %1 so far; more is shown as it arrives")
                                 .arg(formatByteCount(captured.size())),
                             QStringLiteral("arrivingBodyNotice"), parent);
}

CutBodyNotice::CutBodyNotice(QWidget* body, const QString& notice, const QString& name, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(notice, this);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setContentsMargins(8, 4, 8, 0);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    body->setParent(this);
    layout->addWidget(body, 1);
}
