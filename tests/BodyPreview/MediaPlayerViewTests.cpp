#include "BodyPreview/MediaFormatting.h"
#include "BodyPreview/MediaTempFiles.h"
#include "BodyPreview/Views/MediaPlayerView.h"
#include "Platform/PlatformTexts.h"

#include "PreviewTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class FakeBackend : public MediaPlayerBackend {
public:
    static inline bool failNext = false;
    QWidget* videoWidget() override {
        // Handed to whichever layout takes it, as the real backend's picture is.
        auto* video = new QWidget;
        video->setObjectName(QStringLiteral("fakeVideo"));
        return video;
    }
    void load(const QString& path) override { loaded = path; }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    bool isPlaying() const override { return playing; }
    bool hasFailed() const override { return failed; }
    bool isLoaded() const override { return !loaded.isEmpty(); }
    QString loaded;
    bool playing = false;
    bool failed = failNext;
};

class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaTempFiles::setBaseFolderForTesting(folder.path());
        FakeBackend::failNext = false;
    }
    void TearDown() override {
        clock.runAllJobs();
        QCoreApplication::processEvents();
        MediaTempFiles::setBaseFolderForTesting({});
    }
    QStringList mediaFiles() const {
        const auto dir = MediaTempFiles::folder();
        return dir ? QDir(*dir).entryList({"quenloft_media_*"}, QDir::Files) : QStringList();
    }
    TempFolder folder;
    ManualScheduler clock;
    MediaPlayerBackend::Factory players = [] { return std::make_unique<FakeBackend>(); };
};

TEST(MediaFormatting, ExtensionsAndSizes) {
    EXPECT_EQ(mediaFileExtension("Audio/MPEG; rate=44100"), "mp3");
    EXPECT_EQ(mediaFileExtension("video/x-matroska"), "mp4");
    EXPECT_EQ(mediaFileExtension("audio/x-wav"), "wav");
    EXPECT_EQ(mediaFileExtension("application/octet-stream"), "bin");
    EXPECT_EQ(mediaFileExtension(""), "bin");
    EXPECT_EQ(formatByteCount(1023), "1023 B");
    EXPECT_EQ(formatByteCount(1024), "1.0 KB");
    EXPECT_EQ(formatByteCount(1536), "1.5 KB");
    EXPECT_EQ(formatByteCount(1048576), "1.0 MB");
    EXPECT_EQ(formatByteCount(1073741824), "1.0 GB");
}

TEST_F(MediaPlayerTest, PlaysFrom1024BytesOnly) {
    MediaPlayerView small(QByteArray(1023, 'a'), "audio/wav", clock, players);
    small.show();
    EXPECT_EQ(small.state(), MediaPlayerView::State::TooSmall);
    EXPECT_EQ(small.panelTitle(), "No media to preview");
    EXPECT_EQ(small.panelDetail(),
              QString::fromUtf8("Response body is 1023 B \u2014 not enough data to play."));
    MediaPlayerView enough(QByteArray(1024, 'a'), "audio/wav", clock, players);
    enough.show();
    clock.runAllJobs();
    ASSERT_EQ(enough.state(), MediaPlayerView::State::Playing);
    EXPECT_EQ(enough.captionText(), QString::fromUtf8("audio/wav \u00b7 1.0 KB"));
    EXPECT_EQ(mediaFiles().size(), 1);
    EXPECT_TRUE(QFileInfo(enough.tempFilePath()).fileName().endsWith(".wav"));
}

// Sound plays from a bar of controls alone; only a body that may hold pictures gets a picture area.
TEST_F(MediaPlayerTest, OnlyVideoGetsAPictureArea) {
    const struct {
        const char* type;
        bool picture;
    } cases[] = {{"audio/wav", false}, {"Audio/MPEG", false}, {"video/mp4", true}, {"video/webm", true}};
    for (const auto& c : cases) {
        MediaPlayerView view(QByteArray(2048, 'a'), c.type, clock, players);
        view.show();
        clock.runAllJobs();
        ASSERT_EQ(view.state(), MediaPlayerView::State::Playing) << c.type;
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("fakeVideo")) != nullptr, c.picture) << c.type;
    }
}

TEST_F(MediaPlayerTest, FailureShowsThePanelAt3SecondsAndRemovesTheFile) {
    FakeBackend::failNext = true;
    MediaPlayerView view(QByteArray(4096, 'a'), "video/mp4", clock, players);
    view.show();
    clock.runAllJobs();
    ASSERT_EQ(view.state(), MediaPlayerView::State::Playing);
    const QString path = view.tempFilePath();
    EXPECT_TRUE(QFile::exists(path));
    clock.advance(2999);
    EXPECT_EQ(view.state(), MediaPlayerView::State::Playing);
    clock.advance(1);
    EXPECT_EQ(view.state(), MediaPlayerView::State::Failed);
    EXPECT_EQ(view.panelTitle(), "Cannot play media");
    EXPECT_EQ(view.panelDetail(),
              QString::fromUtf8(
                  "4.0 KB captured \u00b7 format may not be supported by AVKit on this macOS version."));
    EXPECT_FALSE(QFile::exists(path));
}

// The failure line names the player of the platform it runs on: AVKit on macOS only.
TEST_F(MediaPlayerTest, FailureDetailNamesThisPlatformsPlayer) {
    const struct {
        Platform::TextFlavor flavor;
        const char* detail;
    } cases[] = {
        {Platform::TextFlavor::macOS,
         "4.0 KB captured \u00b7 format may not be supported by AVKit on this macOS version."},
        {Platform::TextFlavor::linuxDesktop,
         "4.0 KB captured \u00b7 format may not be supported by the media player on this system."},
    };
    for (const auto& c : cases) {
        Platform::setTextFlavor(c.flavor);
        FakeBackend::failNext = true;
        MediaPlayerView view(QByteArray(4096, 'a'), "video/mp4", clock, players);
        view.show();
        clock.runAllJobs();
        ASSERT_EQ(view.state(), MediaPlayerView::State::Playing);
        clock.advance(3000);
        EXPECT_EQ(view.panelDetail(), QString::fromUtf8(c.detail));
    }
    Platform::setTextFlavor(Platform::TextFlavor::macOS);
}

TEST_F(MediaPlayerTest, FilesArePrivateAndNeverOutliveTheView) {
    {
        MediaPlayerView view(QByteArray(2048, 'a'), "audio/mpeg", clock, players);
        view.show();
        clock.runAllJobs();
        ASSERT_EQ(view.state(), MediaPlayerView::State::Playing);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(view.tempFilePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(*MediaTempFiles::folder()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        view.hide();
        EXPECT_TRUE(mediaFiles().isEmpty()) << "leaving the screen deletes the file";
    }
    // A file that arrives after its view has gone is deleted at once.
    auto* late = new MediaPlayerView(QByteArray(1 << 20, 'a'), "audio/mpeg", clock, players);
    late->show();
    delete late;
    clock.runAllJobs();
    EXPECT_TRUE(mediaFiles().isEmpty());
}

TEST_F(MediaPlayerTest, RefusesASymlinkedFolderAndClearsLeftovers) {
    TempFolder elsewhere;
    const QString link = QDir(folder.path()).filePath(QStringLiteral("ostrevo-media-%1").arg(::getuid()));
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    EXPECT_FALSE(MediaTempFiles::folder().has_value());
    EXPECT_FALSE(MediaTempFiles::write("x", "mp3").has_value());
    QFile::remove(link);

    TempFolder other;
    MediaTempFiles::setBaseFolderForTesting(other.path());
    const auto path = MediaTempFiles::write("earlier run", "mp3");
    ASSERT_TRUE(path.has_value());
    MediaTempFiles::setBaseFolderForTesting(other.path()); // as a new process would start
    ASSERT_TRUE(MediaTempFiles::folder().has_value());
    EXPECT_FALSE(QFile::exists(*path));
}

TEST_F(MediaPlayerTest, RealBackendLoadsAWav) {
    auto backend = MediaPlayerBackend::qtPlayers()();
    const auto path = MediaTempFiles::write(wavBytes(8000), "wav");
    ASSERT_TRUE(path.has_value());
    backend->load(*path);
    const bool settled = waitUntil([&] { return backend->isLoaded() || backend->hasFailed(); }, 8000);
    if (!settled || backend->hasFailed()) {
        GTEST_SKIP() << "no media backend can open a WAV on this machine";
    }
    EXPECT_TRUE(backend->isLoaded());
    backend.reset();
    MediaTempFiles::remove(*path);
}

} // namespace
