#include "BodyPreview/BodyFormatter.h"
#include "BodyPreview/BodyTextLimits.h"
#include "BodyPreview/JsonHighlightRanges.h"
#include "BodyPreview/StringBinding.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "BodyPreview/Views/LineNumberGutter.h"

#include "Platform/Scheduler.h"
#include "TestSupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Role = JsonColorRole;

// The role each UTF-16 unit ends up painted in, as a string of letters: . base, K key, S string, N number,
// B boolean, U null, P punctuation.
QString paint(const QString& text) {
    QString out(text.size(), QLatin1Char('.'));
    const char letters[] = ".KSNBUP";
    for (const JsonColorRange& r : jsonHighlightRanges(text)) {
        for (qsizetype i = r.start; i < r.start + r.length; ++i) {
            out[i] = QLatin1Char(letters[int(r.role)]);
        }
    }
    return out;
}

TEST(JsonHighlightRanges, PaintsAsThePassesDo) {
    struct Case {
        const char* name;
        QString text;
        QString painted;
    } cases[] = {
        {"key and string value", R"({"a": "b"})", R"(PKKK..SSSP)"},
        {"colon on the next line makes a string", "{\"k\"\n: 1}", "PSSS...NP"},
        {"colon beyond ten units makes a string", "{\"k\"          : 1}", "PSSS............NP"},
        {"numbers only after a colon", R"({"a": [1, 2.5e3], "b": -4})", R"(PKKK..P........P..KKK..NNP)"},
        {"true in quotes stays a string", R"({"t": "true", "u": true})", R"(PKKK..SSSSSS..KKK..BBBBP)"},
        {"words inside a string value", R"(["x true y", "null"])", R"(PSSSBBBBSSS..SSSSSSP)"},
        {"bare string at the end keeps base", R"("abc")", R"(.....)"},
        {"unterminated quote pairs with the next one", "[\"a,\n\"b\"]", "PSSSSS..P"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(paint(c.text).toStdString(), c.painted.toStdString()) << c.name;
    }
}

TEST(JsonHighlightRanges, LargeInputsStayLinear) {
    // A 5 MB string value and an unterminated quote with escapes both scan in one pass.
    const QString big = QStringLiteral("{\"k\": \"") + QString(5 * 1024 * 1024, QLatin1Char('x')) + "\"}";
    const auto ranges = jsonHighlightRanges(big);
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(ranges[1].length, 5 * 1024 * 1024 + 2);
    QString unterminated = QStringLiteral("\"");
    for (int i = 0; i < 500000; ++i) {
        unterminated += QStringLiteral("\\\"");
    }
    EXPECT_TRUE(jsonHighlightRanges(unterminated).isEmpty());
}

TEST(BodyTextLimits, CountsStopAtTheCapAndCutKeepsWholeCharacters) {
    EXPECT_EQ(BodyTextLimits::graphemeCountUpTo(QString(10'000'000, QLatin1Char('a')), 50001), 50001);
    // e + combining acute is one character of two units.
    const QString accented =
        QString(60000, QLatin1Char('e')).replace(QLatin1Char('e'), QString::fromUtf8("e\xcc\x81"));
    EXPECT_EQ(BodyTextLimits::graphemeCountUpTo(accented, 50001), 50001);
    EXPECT_EQ(BodyTextLimits::graphemeCountUpTo(accented.left(2 * 50000), 50001), 50000);
    const QString cut = BodyTextLimits::cutForDisplay(QString::fromUtf8("e\xcc\x81").repeated(500001));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\n\n\u2026 (truncated)")));
    EXPECT_EQ(cut.size(), 1000000 + 15);
}

TEST(BodyTextLimits, Utf8LengthCountsEveryUnitWhereverItStands) {
    const QString lone = QString(QChar(0xD800));
    struct Case {
        QString text;
        qint64 bytes;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("abcdefgh"), 8},
        {QString::fromUtf8("abcd\xc3\xa9"
                           "fgh"),
         9},                                                // é after a whole word of ASCII
        {QString::fromUtf8("abc\xe2\x82\xac"), 6},          // € last in the first word
        {QString::fromUtf8("abcdefg\xf0\x9f\x98\x80"), 11}, // a pair split over two words
        {QStringLiteral("abcdefg") + lone + QStringLiteral("xy"),
         12}, // a lone surrogate is written as U+FFFD
        {QString(1001, QLatin1Char('a')) + QString::fromUtf8("\xc3\xa9"), 1003},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BodyTextLimits::utf8Length(c.text), c.bytes) << c.text.toStdString();
    }
}

class HighlighterTest : public ::testing::Test {
protected:
    static void showAndColour(JSONSyntaxHighlighter& view) {
        QSignalSpy coloured(&view, &JSONSyntaxHighlighter::visibleColoured);
        view.resize(600, 400);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.isReady() && coloured.count() > 0; }));
    }
};

TEST_F(HighlighterTest, PaintsTheVisibleLinesWithTheRolesOfTheRanges) {
    const QString text = QStringLiteral("{\r\n  \"a\": 1,\r\n  \"b\": [true, null]\r\n}");
    JSONSyntaxHighlighter view(text, false, Platform::Scheduler::standard());
    showAndColour(view);
    EXPECT_EQ(view.roleAt(text.indexOf("\"a\"")), Role::Key);
    EXPECT_EQ(view.roleAt(text.indexOf("1")), Role::Number);
    EXPECT_EQ(view.roleAt(text.indexOf("true")), Role::Boolean);
    EXPECT_EQ(view.roleAt(text.indexOf("null")), Role::Null);
    EXPECT_EQ(view.roleAt(text.indexOf("[")), Role::Punctuation);
    // CR LF ends one line each in the gutter.
    EXPECT_EQ(view.document()->blockCount(), 4);
    EXPECT_EQ(view.lineNumberOfBlock(view.document()->lastBlock()), 4);
}

// A minified body of about 110 KB as an API sends it: records with escaped non-ASCII text (accents, CJK, a
// surrogate pair), some long strings, and whatever `extra` adds to each record's note.
QByteArray minifiedBody(const QByteArray& extra, qsizetype size = 110000) {
    QByteArray body = "{\"items\":[";
    for (int i = 0; body.size() < size; ++i) {
        body += (i ? "," : "") + QByteArray("{\"id\":") + QByteArray::number(i) +
                ",\"name\":\"caf\\u00e9 \\u4e2d\\u6587 \\ud83d\\ude00 " + QByteArray::number(i) +
                "\",\"score\":" + QByteArray::number(i * 1.5) + ",\"ok\":" + (i % 2 ? "true" : "false") +
                ",\"next\":null,\"note\":\"" + (i % 97 == 0 ? QByteArray(2600, 'x') : QByteArray("n")) +
                extra + "\",\"tags\":[\"a\",\"b\"]}";
    }
    return body + "],\"total\":1}";
}

// View Full on a long pretty-printed JSON: scrolled to its end, every line on screen is painted in the
// colours the ranges give them, from the top of the view to the last bracket.
TEST_F(HighlighterTest, TheLastLinesOfALongPrettyPrintedBodyAreColouredToo) {
    const std::pair<const char*, QByteArray> bodies[] = {
        {"escapes and long strings", minifiedBody("")},
        {"line and paragraph separators", minifiedBody("\\u2028\\u2029")},
        {"control characters", minifiedBody("\\u0000\\u001f\\r\\n")},
        {"large enough to load in slices", minifiedBody("", 240000)},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        const FormattedBody formatted =
            formatBodyForDisplay(body, {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, 200);
        ASSERT_TRUE(formatted.isJson);
        const QString& text = formatted.text;
        ASSERT_GT(text.count(QLatin1Char('\n')), 5000);
        JSONSyntaxHighlighter view(text, false, Platform::Scheduler::standard());
        QSignalSpy coloured(&view, &JSONSyntaxHighlighter::visibleColoured);
        view.resize(1180, 740);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.isFullyLoaded() && coloured.count() > 0; }));
        coloured.clear();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        ASSERT_TRUE(waitUntil([&] { return coloured.count() > 0; }));

        // The text on screen: from the line at the top of the view to the end. Below the view's top the
        // document holds the text character for character (the body has no CR LF) plus one break before each
        // piece of a line too long to show whole.
        const QTextBlock top = view.cursorForPosition(QPoint(0, 0)).block();
        qsizetype belowTop = view.document()->characterCount() - 1 - top.position();
        for (QTextBlock block = top.next(); block.isValid(); block = block.next()) {
            belowTop -= view.lineNumberOfBlock(block) == 0 ? 1 : 0;
        }
        const qsizetype from = text.size() - belowTop;
        ASSERT_GT(from, 0);
        ASSERT_TRUE(view.lineNumberOfBlock(top) == 0 || text[from - 1] == QLatin1Char('\n') ||
                    text[from - 1] == QChar(QChar::ParagraphSeparator))
            << "the view's top is not where a line of the text starts";
        EXPECT_GE(text.mid(from).count(QLatin1Char('\n')), 20) << "a screen of lines is on view";

        const char letters[] = ".KSNBUP";
        QString painted;
        for (qsizetype i = from; i < text.size(); ++i) {
            painted += QLatin1Char(letters[int(view.roleAt(i))]);
        }
        EXPECT_EQ(painted, paint(text).mid(from));
    }
}

// The roles painted over the last `lines` lines of the text, as letters like paint's.
QString lastLinesPainted(const JSONSyntaxHighlighter& view, int lines) {
    const QString& text = view.shownText();
    qsizetype from = text.size();
    for (int line = 0; line < lines && from > 0; ++line) {
        from = text.lastIndexOf(QLatin1Char('\n'), from - 1);
    }
    const char letters[] = ".KSNBUP";
    QString painted;
    for (qsizetype i = from + 1; i < text.size(); ++i) {
        painted += QLatin1Char(letters[int(view.roleAt(i))]);
    }
    return painted;
}

// Keys and numbers are blue in the light palette; base text, punctuation and the background are grey or
// white.
bool showsBlueText(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() - c.red() > 60) {
                return true;
            }
        }
    }
    return false;
}

// A minified body whose pretty-printed lines are all short: no horizontal scroll bar comes or goes on the way
// down, so nothing but the scrolling itself can bring the colours.
QByteArray shortLinesBody() {
    QByteArray body = "{\"items\":[";
    for (int i = 0; i < 1000; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += (i ? "," : "") + QByteArray("{\"id\":") + n + ",\"name\":\"User " + n +
                "\",\"ok\":true,\"next\":null,\"tags\":[\"a\",\"b\"]}";
    }
    return body + "]}";
}

// However the user reaches the end of a long body, the lines that come into view are painted in their
// colours: the edit scrolls itself for keys and clicks in the scroll bar's track without the scroll bar
// saying so.
TEST_F(HighlighterTest, EveryWayToTheEndPaintsTheLastLinesInTheirColours) {
    const FormattedBody formatted = formatBodyForDisplay(
        shortLinesBody(), {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, 200);
    const QString expected = paint(formatted.text);
    const auto toTheEnd = [](JSONSyntaxHighlighter& view, const std::function<void()>& step) {
        for (int i = 0; i < 2000 && view.verticalScrollBar()->value() < view.verticalScrollBar()->maximum();
             ++i) {
            step();
        }
    };
    const std::pair<const char*, std::function<void(JSONSyntaxHighlighter&)>> ways[] = {
        {"Ctrl+End",
         [](JSONSyntaxHighlighter& view) { QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier); }},
        {"Page Down",
         [&](JSONSyntaxHighlighter& view) {
             toTheEnd(view, [&] { QTest::keyClick(&view, Qt::Key_PageDown); });
         }},
        {"clicks in the scroll bar's track",
         [&](JSONSyntaxHighlighter& view) {
             toTheEnd(view,
                      [&] { view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); });
         }},
        {"the handle dragged down",
         [](JSONSyntaxHighlighter& view) {
             QScrollBar* bar = view.verticalScrollBar();
             bar->setSliderDown(true);
             bar->setSliderPosition(bar->maximum());
             bar->setSliderDown(false);
         }},
    };
    for (const auto& [name, scroll] : ways) {
        SCOPED_TRACE(name);
        JSONSyntaxHighlighter view(formatted.text, false, Platform::Scheduler::standard());
        showAndColour(view);
        ASSERT_TRUE(view.isFullyLoaded());
        scroll(view);
        ASSERT_GE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum() - 1);
        // The last dozen lines are in view in a 400 px high view.
        const QString tail = expected.right(lastLinesPainted(view, 12).size());
        EXPECT_TRUE(waitUntil([&] { return lastLinesPainted(view, 12) == tail; }, 3000))
            << lastLinesPainted(view, 12).toStdString();
        EXPECT_TRUE(showsBlueText(view.viewport()->grab().toImage())) << "keys and numbers are drawn blue";
    }
}

TEST_F(HighlighterTest, UpdateWithSameTextAndFlagDoesNothing) {
    JSONSyntaxHighlighter view(QStringLiteral("{\"a\": 1}"), false, Platform::Scheduler::standard());
    const int before = view.applyCount();
    view.updateView(QStringLiteral("{\"a\": 1}"), false);
    EXPECT_EQ(view.applyCount(), before);
    view.updateView(QStringLiteral("{\"a\": 1}"), true);
    EXPECT_EQ(view.applyCount(), before + 1);
    EXPECT_TRUE(view.isDarkMode());
}

TEST_F(HighlighterTest, EditWritesTheBindingOnceAndKeepsLineEndsAndNoBreakSpaces) {
    const QString original = QStringLiteral("{\r\n  \"name\": \"a\u00a0b\",\r\n  \"v\": 1\r\n}");
    StringBinding binding(original);
    QSignalSpy writes(&binding, &StringBinding::valueChanged);
    JSONSyntaxHighlighter view(&binding, false, Platform::Scheduler::standard());
    showAndColour(view);
    EXPECT_EQ(writes.count(), 0) << "creating the view must not write the binding";

    // Replace the word "name" by "title".
    QTextCursor cursor = view.document()->find(QStringLiteral("name"));
    ASSERT_FALSE(cursor.isNull());
    view.setTextCursor(cursor);
    QTest::keyClicks(view.viewport(), QString());
    view.insertPlainText(QStringLiteral("title"));
    ASSERT_GE(writes.count(), 1);
    const QString expected = QStringLiteral("{\r\n  \"title\": \"a\u00a0b\",\r\n  \"v\": 1\r\n}");
    EXPECT_EQ(binding.value(), expected);
    EXPECT_EQ(view.shownText(), expected);
    const int afterEdit = writes.count();

    // One keystroke, one write.
    QTest::keyClick(view.viewport(), Qt::Key_X);
    EXPECT_EQ(writes.count(), afterEdit + 1);
    EXPECT_TRUE(binding.value().contains(QStringLiteral("titlex")));
    EXPECT_TRUE(binding.value().contains(QStringLiteral("\r\n")));
    EXPECT_TRUE(binding.value().contains(QChar(0x00a0)));
}

TEST_F(HighlighterTest, ClosingAnEditableViewLeavesTheBindingAsItWas) {
    StringBinding binding(QStringLiteral("{\"a\": 1}"));
    QSignalSpy writes(&binding, &StringBinding::valueChanged);
    {
        JSONSyntaxHighlighter view(&binding, false, Platform::Scheduler::standard());
        showAndColour(view);
    }
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(binding.value(), QStringLiteral("{\"a\": 1}"));
}

TEST_F(HighlighterTest, CallerUpdateNeverWritesBackAndClampsTheCaret) {
    StringBinding binding(QStringLiteral("[1, 2, 3, 4, 5, 6, 7, 8]"));
    JSONSyntaxHighlighter view(&binding, false, Platform::Scheduler::standard());
    showAndColour(view);
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(20);
    view.setTextCursor(cursor);
    QSignalSpy writes(&binding, &StringBinding::valueChanged);
    binding.setValue(QStringLiteral("[1]"));
    EXPECT_EQ(writes.count(), 1); // the caller's own write only
    EXPECT_EQ(view.shownText(), QStringLiteral("[1]"));
    EXPECT_EQ(view.textCursor().position(), 3);
}

TEST_F(HighlighterTest, LongLinesShowInPiecesButCopyWhole) {
    const QString line = QStringLiteral("[") + QStringLiteral("1,").repeated(3000) + QStringLiteral("1]");
    JSONSyntaxHighlighter view(line + QStringLiteral("\n{}"), false, Platform::Scheduler::standard());
    showAndColour(view);
    EXPECT_GT(view.document()->blockCount(), 2);
    EXPECT_EQ(view.lineNumberOfBlock(view.document()->lastBlock()), 2);
    view.selectAll();
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), line + QStringLiteral("\n{}"));
}

TEST_F(HighlighterTest, EmptyTextNumbersOneLineAndReportsTheMinimumHeight) {
    qreal reported = -1;
    JSONSyntaxHighlighter view(QString(), false, Platform::Scheduler::standard(), nullptr,
                               [&](qreal h) { reported = h; });
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return reported > 0; }));
    EXPECT_EQ(reported, 120.0);
    auto* gutter = view.findChild<LineNumberGutter*>();
    ASSERT_NE(gutter, nullptr);
    gutter->repaint();
    EXPECT_EQ(gutter->lastPaintedNumbers(), QStringList{"1"});
}

} // namespace
