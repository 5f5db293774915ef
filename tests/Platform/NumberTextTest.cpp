#include "Platform/NumberText.h"
#include "ApiClient/Execution/RequestComposerView.h"
#include "ApiClient/Views/ResponsePaneView.h"
#include "BodyPreview/BodyTextLimits.h"
#include "BodyPreview/MediaFormatting.h"
#include "BodyPreview/Views/ImagePreview.h"
#include "Breakpoints/Views/BreakpointsMainPanelView.h"
#include "Certificates/Views/SslProxyingMainPanelView.h"
#include "Inspector/Views/ResponseHeadersKeyValueView.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficFiles/Views/SessionMainPanelView.h"
#include "TrafficFiles/Views/SessionRow.h"
#include "WebSocket/Views/FrameTexts.h"
#include "WebSocket/WsFrame.h"
#include "Widgets/RailPanelHeader.h"

#include <QDateTime>
#include <QLocale>
#include <QSize>

#include <gtest/gtest.h>

namespace {

class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

QList<SavedHarSession> sessions(int count, qint64 entriesEach) {
    QList<SavedHarSession> out;
    for (int i = 0; i < count; ++i) {
        SavedHarSession session;
        session.entryCount = entriesEach;
        out.append(session);
    }
    return out;
}

} // namespace

// Counts and byte figures read as the desktop writes numbers: grouped in the user's locale, and in US
// English where the session has only the C locale.
TEST(NumberTexts, CountsAndByteFiguresAreGroupedAsTheLocaleWritesThem) {
    struct Case {
        QLocale locale;
        QString rules, sslPatterns, sessionsLine, requests, image;
    };
    const QList<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "5,000 rules, 3,750 active",
         "5,000 patterns, 5,000 active", "2 saved sessions \u00B7 5,994,900 requests stored",
         "1,234 requests", "105,885 bytes \u00b7 320\u00d7200 px"},
        {QLocale(QLocale::German, QLocale::Germany), "5.000 rules, 3.750 active",
         "5.000 patterns, 5.000 active", "2 saved sessions \u00B7 5.994.900 requests stored",
         "1.234 requests", "105.885 bytes \u00b7 320\u00d7200 px"},
        {QLocale::c(), "5,000 rules, 3,750 active", "5,000 patterns, 5,000 active",
         "2 saved sessions \u00B7 5,994,900 requests stored", "1,234 requests",
         "105,885 bytes \u00b7 320\u00d7200 px"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        LocaleScope scope(c.locale);
        EXPECT_EQ(RailPanelHeader::countsText(5000, 3750, QStringLiteral("rule")), c.rules);
        EXPECT_TRUE(SslProxyingMainPanelView::headerSubtitle(5000, SslMitmRulesManager::Mode::includeOnly)
                        .startsWith(c.sslPatterns));
        EXPECT_EQ(SessionMainPanelView::subtitleText(sessions(2, 2997450)), c.sessionsLine);
        EXPECT_EQ(SessionRow::requestCountText(1234), c.requests);
        EXPECT_EQ(ImagePreview::sizeLine(105885, QSize(320, 200)), c.image);
    }
    // Small counts keep their plain form and the singular.
    EXPECT_EQ(RailPanelHeader::countsText(1, 0, QStringLiteral("mock")), "1 mock, 0 active");
    EXPECT_EQ(Platform::countText(999), "999");
}

// Each kind of figure has one form across the window, the one the user's locale writes: the list's request
// time and a WebSocket frame's time, every byte size, every duration.
TEST(NumberTexts, TimesSizesAndDurationsReadAsTheLocaleWritesThem) {
    const QDateTime afternoon(QDate(2026, 3, 5), QTime(14, 39, 18, 366));
    const auto at = quint64(afternoon.toMSecsSinceEpoch());
    struct Case {
        QLocale locale;
        QString listTime, frameTime, size, duration;
    };
    const QList<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "2:39:18 PM", "2:39:18.366 PM", "66.9 KB",
         "20,017 ms"},
        {QLocale(QLocale::German, QLocale::Germany), "14:39:18", "14:39:18,366", "66,9 KB", "20.017 ms"},
        {QLocale::c(), "2:39:18 PM", "2:39:18.366 PM", "66.9 KB", "20,017 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        LocaleScope scope(c.locale);
        EXPECT_EQ(trafficTimeFormatter().stringFromTimestamp(at), c.listTime);
        EXPECT_EQ(FrameTexts::timeOfDay(at), c.frameTime);
        EXPECT_TRUE(FrameTexts::fullDate(at).endsWith(QLatin1Char(' ') + c.frameTime))
            << FrameTexts::fullDate(at).toStdString();

        WsFrame frame;
        frame.payloadBytes = 68506;
        EXPECT_EQ(frame.sizeText(), c.size);
        EXPECT_EQ(BodyTextLimits::byteCountText(68506), c.size);
        EXPECT_EQ(formatByteCount(68506), c.size);

        EXPECT_EQ(ResponseHeadersKeyValueView::durationText(20017),
                  QStringLiteral("Duration: ") + c.duration);
        EXPECT_EQ(ResponsePaneView::timeText(20.0175), c.duration);
        EXPECT_TRUE(RequestComposerView::badgeText(HttpResponse{200, "OK", "", {}, {}, 0}, 20.017)
                        .endsWith(QStringLiteral(" OK ") + c.duration));
    }
}
