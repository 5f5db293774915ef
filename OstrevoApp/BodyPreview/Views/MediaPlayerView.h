#pragma once

#include "BodyPreview/MediaPlayerBackend.h"
#include "Platform/Scheduler.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QStackedLayout;
class QLabel;
class MessagePanel;

// Plays an audio or video body: writes it to a private temporary file off the GUI thread, opens it with the
// media backend and shows a caption with the type and size. Bodies under 1,024 bytes are not played.
class MediaPlayerView : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype minimumPlayableBytes = 1024;
    static constexpr qint64 largeBodyBytes = 20971520;
    static constexpr int failureCheckMs = 3000;

    enum class State { TooSmall, Preparing, Playing, Failed };

    // Each file is played by a backend players makes.
    MediaPlayerView(const QByteArray& bodyBytes, const QString& contentType, Platform::Scheduler& scheduler,
                    MediaPlayerBackend::Factory players, QWidget* parent = nullptr);
    ~MediaPlayerView() override;

    State state() const;
    QString tempFilePath() const { return tempPath_; }
    MediaPlayerBackend* backend() const { return backend_.get(); }
    QString panelTitle() const;
    QString panelDetail() const;
    QString captionText() const;
    bool showsLargeNote() const;
    // Audio bodies get the controls only; anything else gets a picture area above them.
    bool showsVideo() const;

    // Writes the file and creates the player; runs when the view comes on screen.
    void preparePlayer();
    // Stops and drops the player and deletes the file; runs when the view leaves the screen.
    void cleanup();

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showPanel(const QString& symbol, const QString& title, const QString& detail);
    void onFileWritten(quint64 generation, const std::optional<QString>& path);

    QByteArray body_;
    QString contentType_;
    Platform::Scheduler& scheduler_;
    MediaPlayerBackend::Factory players_;
    std::unique_ptr<MediaPlayerBackend> backend_;
    QString tempPath_;
    bool loadFailed_ = false;
    bool preparing_ = false;
    quint64 generation_ = 0;
    QStackedLayout* stack_ = nullptr;
    QPointer<MessagePanel> panel_;
    QWidget* playerPage_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* largeNote_ = nullptr;
};
