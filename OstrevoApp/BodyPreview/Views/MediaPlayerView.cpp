#include "BodyPreview/Views/MediaPlayerView.h"

#include "BodyPreview/MediaFormatting.h"
#include "BodyPreview/MediaTempFiles.h"
#include "BodyPreview/Views/MessagePanel.h"
#include "Platform/MainThread.h"
#include "Platform/PlatformTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

MediaPlayerView::MediaPlayerView(const QByteArray& bodyBytes, const QString& contentType,
                                 Platform::Scheduler& scheduler, MediaPlayerBackend::Factory players,
                                 QWidget* parent)
    : QWidget(parent), body_(bodyBytes), contentType_(contentType), scheduler_(scheduler),
      players_(std::move(players)) {
    stack_ = new QStackedLayout(this);
    auto* progressPage = new QWidget(this);
    progressPage->setAutoFillBackground(true);
    progressPage->setBackgroundRole(QPalette::Base);
    auto* progressLayout = new QVBoxLayout(progressPage);
    auto* progress = new QProgressBar(progressPage);
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    stack_->addWidget(progressPage);
    if (body_.size() < minimumPlayableBytes) {
        showPanel(QStringLiteral("film.slash"), QStringLiteral("No media to preview"),
                  QStringLiteral("Response body is %1 \u2014 not enough data to play.")
                      .arg(formatByteCount(body_.size())));
    }
}

MediaPlayerView::~MediaPlayerView() {
    cleanup();
}

MediaPlayerView::State MediaPlayerView::state() const {
    if (body_.size() < minimumPlayableBytes) {
        return State::TooSmall;
    }
    if (loadFailed_) {
        return State::Failed;
    }
    return backend_ ? State::Playing : State::Preparing;
}

QString MediaPlayerView::panelTitle() const {
    return panel_ ? panel_->title() : QString();
}

QString MediaPlayerView::panelDetail() const {
    return panel_ ? panel_->detail() : QString();
}

QString MediaPlayerView::captionText() const {
    return contentType_ + QStringLiteral(" \u00b7 ") + formatByteCount(body_.size());
}

bool MediaPlayerView::showsVideo() const {
    return !contentType_.trimmed().startsWith(QLatin1String("audio/"), Qt::CaseInsensitive);
}

bool MediaPlayerView::showsLargeNote() const {
    return body_.size() >= largeBodyBytes;
}

void MediaPlayerView::showPanel(const QString& symbol, const QString& title, const QString& detail) {
    if (panel_) {
        stack_->removeWidget(panel_);
        panel_->deleteLater();
    }
    panel_ = new MessagePanel(symbol, title, detail, this);
    stack_->addWidget(panel_);
    stack_->setCurrentWidget(panel_);
}

void MediaPlayerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (body_.size() >= minimumPlayableBytes && !backend_ && !preparing_ && !loadFailed_) {
        preparePlayer();
    }
}

void MediaPlayerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    cleanup();
}

void MediaPlayerView::preparePlayer() {
    if (body_.size() < minimumPlayableBytes) {
        return;
    }
    preparing_ = true;
    const quint64 generation = ++generation_;
    const QByteArray bytes = body_;
    const QString extension = mediaFileExtension(contentType_);
    QPointer<MediaPlayerView> self(this);
    auto path = std::make_shared<std::optional<QString>>();
    // No context: a file written for a view gone meanwhile is still removed.
    scheduler_.background(
        nullptr, [path, bytes, extension] { *path = MediaTempFiles::write(bytes, extension); },
        [self, generation, path] {
            if (!self) {
                // The view is gone: nobody will play or delete this file.
                if (*path) {
                    MediaTempFiles::remove(**path);
                }
                return;
            }
            self->onFileWritten(generation, *path);
        });
}

void MediaPlayerView::onFileWritten(quint64 generation, const std::optional<QString>& path) {
    if (generation != generation_) {
        // Cleaned up (left the screen) while the file was being written.
        if (path) {
            MediaTempFiles::remove(*path);
        }
        return;
    }
    preparing_ = false;
    if (!path) {
        loadFailed_ = true;
        showPanel(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Cannot play media"),
                  formatByteCount(body_.size()) +
                      Platform::platformText(QStringLiteral(
                          " captured \u00b7 format may not be supported by AVKit on this macOS version.")));
        emit stateChanged();
        return;
    }
    backend_ = players_();
    backend_->load(*path);
    tempPath_ = *path;
    MediaPlayerBackend* created = backend_.get();
    scheduler_.after(failureCheckMs, this, [this, created] {
        // One check, of the player it was scheduled for.
        if (backend_.get() == created && created->hasFailed()) {
            cleanup();
            loadFailed_ = true;
            showPanel(
                QStringLiteral("exclamationmark.triangle"), QStringLiteral("Cannot play media"),
                formatByteCount(body_.size()) +
                    Platform::platformText(QStringLiteral(
                        " captured \u00b7 format may not be supported by AVKit on this macOS version.")));
            emit stateChanged();
        }
    });
    if (playerPage_) {
        stack_->removeWidget(playerPage_);
        playerPage_->deleteLater();
    }
    playerPage_ = new QWidget(this);
    auto* column = new QVBoxLayout(playerPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Sound has no picture: the controls stand alone instead of under an empty video area.
    QWidget* video = showsVideo() ? backend_->videoWidget() : nullptr;
    if (video) {
        column->addWidget(video, 1);
    } else {
        column->addStretch(1);
    }
    auto* bar = new QWidget(playerPage_);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::AlternateBase);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    auto* play = new QPushButton(QStringLiteral("Play"), bar);
    connect(play, &QPushButton::clicked, this, [this, play] {
        if (!backend_) {
            return;
        }
        if (backend_->isPlaying()) {
            backend_->pause();
            play->setText(QStringLiteral("Play"));
        } else {
            backend_->play();
            play->setText(QStringLiteral("Pause"));
        }
    });
    row->addWidget(play);
    caption_ = new QLabel(captionText(), bar);
    QFont caption = caption_->font();
    caption.setPointSizeF(10);
    caption_->setFont(caption);
    row->addWidget(caption_);
    if (showsLargeNote()) {
        largeNote_ =
            new QLabel(QStringLiteral("\u00b7 capped at 20 MB \u2014 playback may be incomplete"), bar);
        largeNote_->setFont(caption);
        QPalette pal = largeNote_->palette();
        pal.setColor(QPalette::WindowText, QColor(255, 149, 0));
        largeNote_->setPalette(pal);
        row->addWidget(largeNote_);
    }
    row->addStretch();
    column->addWidget(bar);
    if (!video) {
        column->addStretch(1);
    }
    stack_->addWidget(playerPage_);
    stack_->setCurrentWidget(playerPage_);
    emit stateChanged();
}

void MediaPlayerView::cleanup() {
    ++generation_;
    preparing_ = false;
    if (backend_) {
        backend_->pause();
        if (QWidget* video = backend_->videoWidget()) {
            video->setParent(nullptr);
        }
        backend_.reset();
    }
    if (playerPage_) {
        stack_->removeWidget(playerPage_);
        playerPage_->deleteLater();
        playerPage_ = nullptr;
    }
    if (!tempPath_.isEmpty()) {
        MediaTempFiles::remove(tempPath_);
        tempPath_.clear();
    }
}
