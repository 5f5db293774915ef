#include "BodyPreview/MediaPlayerBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>

MediaPlayerBackend::Factory MediaPlayerBackend::qtPlayers() {
    return [] {
        // The FFmpeg backend plays from a file with no desktop plugins installed; GStreamer needs a set of
        // plugin packages and crashes without them. Chosen before the first player loads a backend.
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        }
        return std::make_unique<QtMediaPlayerBackend>();
    };
}

struct QtMediaPlayerBackend::Parts {
    QMediaPlayer player;
    QAudioOutput audio;
    QPointer<QVideoWidget> video; // owned by whichever layout took it
    bool failed = false;
};

QtMediaPlayerBackend::QtMediaPlayerBackend() : parts_(std::make_unique<Parts>()) {
    parts_->video = new QVideoWidget;
    parts_->player.setAudioOutput(&parts_->audio);
    parts_->player.setVideoOutput(parts_->video);
    connect(&parts_->player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    parts_->failed = true;
                }
                emit stateChanged();
            });
    connect(&parts_->player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError) {
            parts_->failed = true;
        }
        emit stateChanged();
    });
    connect(&parts_->player, &QMediaPlayer::playbackStateChanged, this, &MediaPlayerBackend::stateChanged);
}

QtMediaPlayerBackend::~QtMediaPlayerBackend() {
    parts_->player.stop();
    parts_->player.setVideoOutput(static_cast<QObject*>(nullptr));
    if (parts_->video && !parts_->video->parent()) {
        delete parts_->video;
    }
}

QWidget* QtMediaPlayerBackend::videoWidget() {
    return parts_->video;
}

void QtMediaPlayerBackend::load(const QString& filePath) {
    parts_->failed = false;
    parts_->player.setSource(QUrl::fromLocalFile(filePath));
}

void QtMediaPlayerBackend::play() {
    parts_->player.play();
}

void QtMediaPlayerBackend::pause() {
    parts_->player.pause();
}

bool QtMediaPlayerBackend::isPlaying() const {
    return parts_->player.playbackState() == QMediaPlayer::PlayingState;
}

bool QtMediaPlayerBackend::hasFailed() const {
    return parts_->failed || parts_->player.mediaStatus() == QMediaPlayer::InvalidMedia ||
           parts_->player.error() != QMediaPlayer::NoError;
}

bool QtMediaPlayerBackend::isLoaded() const {
    const auto s = parts_->player.mediaStatus();
    return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia ||
           s == QMediaPlayer::BufferingMedia || s == QMediaPlayer::EndOfMedia;
}
