#include "InspectorTestSupport.h"

#include "Inspector/Views/RequestURLText.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Squeezed below its text, the URL shows the whole lines that fit, never a line cut through its glyphs, and
// scrolls to the rest; with room it shows every line.
TEST(RequestURL, SqueezedItShowsWholeLinesAndScrolls) {
    RequestURLText oneLine;
    oneLine.setContentsMargins(0, 0, 0, 0);
    const int width = oneLine.fontMetrics().horizontalAdvance(QString(24, QLatin1Char('x')));
    oneLine.setURL("https://a.test");
    const int lineHeight = oneLine.heightForWidth(width);

    RequestURLText text;
    text.setContentsMargins(0, 0, 0, 0);
    text.setURL("https://api.example.com/v2/users/42/preferences/notifications/email");
    text.resize(width, 200);
    text.show();
    QApplication::processEvents();
    ASSERT_GE(text.shownLines().size(), 3);
    const int fullHeight = text.heightForWidth(width);
    struct Case {
        int height;
        int shown;
        bool scrolls;
    };
    for (const Case c :
         {Case{lineHeight + lineHeight / 2, lineHeight, true},
          Case{fullHeight - 1, fullHeight - lineHeight, true}, Case{fullHeight, fullHeight, false}}) {
        text.resize(width, c.height);
        QApplication::processEvents();
        EXPECT_NEAR(text.viewport()->height(), c.shown, 1) << "at a height of " << c.height;
        auto* bar = text.findChild<QScrollBar*>("overlayScrollBar");
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->isVisible(), c.scrolls) << "at a height of " << c.height;
    }
}

// The URL wraps after the slashes of its path; a part wider than the line breaks inside, and no glyph is cut.
TEST(RequestURL, WrapsByPathSegmentAndCopiesTheURLAsItIs) {
    RequestURLText text;
    // Monospaced as drawn: narrow, wide and digit glyphs take one advance.
    const QFontMetricsF drawn(text.font());
    ASSERT_GT(drawn.horizontalAdvance(QLatin1Char('i')), 0);
    ASSERT_EQ(drawn.horizontalAdvance(QLatin1Char('i')), drawn.horizontalAdvance(QLatin1Char('M')));
    ASSERT_EQ(drawn.horizontalAdvance(QLatin1Char('i')), drawn.horizontalAdvance(QLatin1Char('0')));
    const int perLine = 24;
    const int width = text.fontMetrics().horizontalAdvance(QString(perLine, QLatin1Char('x'))) +
                      text.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    text.setContentsMargins(0, 0, 0, 0);
    text.resize(width, 200);
    text.show();
    struct Case {
        QString url;
        QStringList lines;
    };
    const Case cases[] = {
        {"https://api.example.com/v2/users/42/preferences",
         {"https://api.example.com/", "v2/users/42/preferences"}},
        {"http://h.test/one/two/three/four/five/six", {"http://h.test/one/two/", "three/four/five/six"}},
        {"https://a.test/" + QString(30, QLatin1Char('x')) + "/end",
         {"https://a.test/", QString(perLine, QLatin1Char('x')), QString(6, QLatin1Char('x')) + "/end"}},
        {"https://a.test", {"https://a.test"}},
        // A host wider than the line starts on the scheme's line and fills it, rather than leaving
        // "https://" alone on a line of its own.
        {"https://" + QString(30, QLatin1Char('h')) + "/v1/items",
         {"https://" + QString(16, QLatin1Char('h')), QString(14, QLatin1Char('h')) + "/v1/items"}},
        {"https://api.test/v1/items?cursor=" + QString(20, QLatin1Char('c')),
         {"https://api.test/v1/", "items?cursor=" + QString(11, QLatin1Char('c')),
          QString(9, QLatin1Char('c'))}},
    };
    for (const Case& c : cases) {
        text.setURL(c.url);
        QApplication::processEvents();
        EXPECT_EQ(text.shownLines(), c.lines) << c.url.toStdString();
        for (const QString& line : text.shownLines()) {
            EXPECT_LE(text.fontMetrics().horizontalAdvance(line), text.viewport()->width())
                << line.toStdString();
        }
        EXPECT_GE(text.heightForWidth(width), int(c.lines.size()) * text.fontMetrics().lineSpacing());
        text.selectAll();
        text.copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.url);
    }
}

} // namespace
