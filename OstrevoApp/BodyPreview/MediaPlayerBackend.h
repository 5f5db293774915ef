#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// The media engine behind the player view, so tests can stand in a scripted one.
class MediaPlayerBackend : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<MediaPlayerBackend>()>;

    // Makes QtMediaPlayerBackends; tests hand in their own.
    static Factory qtPlayers();

    // The view that shows the picture; the player view takes it into its layout.
    virtual QWidget* videoWidget() = 0;
    virtual void load(const QString& filePath) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    // The file could not be opened or decoded.
    virtual bool hasFailed() const = 0;
    // The file was opened and its streams are known.
    virtual bool isLoaded() const = 0;

signals:
    void stateChanged();
};

class QtMediaPlayerBackend final : public MediaPlayerBackend {
    Q_OBJECT

public:
    QtMediaPlayerBackend();
    ~QtMediaPlayerBackend() override;

    QWidget* videoWidget() override;
    void load(const QString& filePath) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    bool hasFailed() const override;
    bool isLoaded() const override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
