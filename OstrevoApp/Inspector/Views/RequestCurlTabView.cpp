#include "Inspector/Views/RequestCurlTabView.h"

#include "Platform/Scheduler.h"
#include "Traffic/CurlCommand.h"
#include "Traffic/EntryReader.h"
#include "Widgets/MonospaceFont.h"

#include <QLabel>
#include <QVBoxLayout>
#include <memory>

RequestCurlTabView::RequestCurlTabView(const QString& entryId, const HttpRequest& request,
                                       const QString& host, const QString& scheme,
                                       const EntryReader* reader, Platform::Scheduler& scheduler,
                                       QWidget* parent)
    : QScrollArea(parent), entryId_(entryId), request_(request), host_(host), scheme_(scheme),
      reader_(reader), scheduler_(scheduler) {
    setObjectName(QStringLiteral("RequestCurlTabView"));
    setBackgroundRole(QPalette::Base);
    label_ = showCommandIn(this);
}

QLabel* RequestCurlTabView::showCommandIn(QScrollArea* area) {
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* label = new QLabel(area);
    QFont font = monospaceFont();
    font.setPointSize(12);
    label->setObjectName(QStringLiteral("curlCommand"));
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setMargin(16);
    label->setBackgroundRole(QPalette::Base);
    label->setAutoFillBackground(true);
    area->setWidget(label);
    return label;
}

void RequestCurlTabView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (!refreshedOnce_) {
        refreshedOnce_ = true;
        refreshCommand();
    }
}

void RequestCurlTabView::setExchange(const QString& entryId, const HttpRequest& request, const QString& host,
                                     const QString& scheme) {
    const bool changedExchange = entryId != entryId_;
    entryId_ = entryId;
    request_ = request;
    host_ = host;
    scheme_ = scheme;
    if (changedExchange) {
        refreshCommand();
    }
}

void RequestCurlTabView::refreshCommand() {
    const quint64 sequence = ++refreshSequence_;
    const HttpRequest own = request_;
    const QString host = host_;
    const QString scheme = scheme_;
    if (!reader_) {
        setCommand(curlCommand(own, host, scheme));
        return;
    }
    // The full entry can carry a large body, so it is read and turned into text off the main thread.
    auto command = std::make_shared<QString>();
    scheduler_.background(
        this,
        [readFull = reader_->readLater(entryId_), own, host, scheme, command] {
            const std::optional<TrafficEntry> fetched = readFull();
            *command = curlCommand(fetched ? fetched->request : own, host, scheme);
        },
        [this, sequence, command] {
            if (sequence == refreshSequence_) {
                setCommand(*command);
            }
        });
}

void RequestCurlTabView::setCommand(const QString& command) {
    command_ = command;
    label_->setText(command);
    emit commandChanged(command);
}
