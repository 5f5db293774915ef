// The Raw tab's text view: what it paints, what a selection copies, and a large request shown whole.
#include "Inspector/RawPreviewText.h"
#include "Inspector/Views/RequestRawPreviewView.h"
#include "Widgets/LargeTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The rows of one line as the view paints them, joined: what the user reads of that line.
QString shownLine(const QList<LargeTextView::Row>& rows, qsizetype number) {
    QString line;
    bool inLine = false;
    for (const auto& row : rows) {
        if (row.lineNumber != 0) {
            inLine = row.lineNumber == number;
        }
        if (inLine) {
            line += row.text;
        }
    }
    return line;
}

bool hasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())) {
            return true;
        }
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate())) {
            return true;
        }
    }
    return false;
}

void scrollToEnd(LargeTextView& view) {
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
}

TEST(LargeTextView, PaintsNumberedLinesAndWrapsLongOnesAtTheViewsWidth) {
    const QString longLine = QStringLiteral("0123456789abcdef").repeated(40);
    const QString emojiLine = QStringLiteral("\U0001F600 x").repeated(120);
    const QString text = QStringLiteral("POST /upload HTTP/1.1\nHost: api.test\r\n\n") + longLine +
                         QStringLiteral("\n") + emojiLine + QStringLiteral("\n");
    LargeTextView view(text);
    view.resize(420, 1500);
    view.show();

    const QList<LargeTextView::Row> rows = view.rowsInView();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), (LargeTextView::Row{1, QStringLiteral("POST /upload HTTP/1.1")}));
    EXPECT_EQ(view.lineCount(), 6) << "a trailing line feed gives an empty last line";
    EXPECT_EQ(shownLine(rows, 2), QStringLiteral("Host: api.test ")) << "a carriage return takes one blank column";
    EXPECT_EQ(shownLine(rows, 3), QString());
    // A long line is cut into rows narrower than the view; together they read as the line.
    EXPECT_EQ(shownLine(rows, 4), longLine);
    const auto numbered = [&](qsizetype n) {
        return std::find_if(rows.cbegin(), rows.cend(), [n](const auto& r) { return r.lineNumber == n; });
    };
    ASSERT_NE(numbered(4), rows.cend());
    EXPECT_EQ(std::next(numbered(4))->lineNumber, 0) << "only a line's first row is numbered";
    EXPECT_LT(numbered(4)->text.size(), longLine.size());
    // Characters of two code units are never cut in half at a row's end.
    EXPECT_EQ(shownLine(rows, 5), emojiLine);
    for (const auto& row : rows) {
        EXPECT_FALSE(hasLoneSurrogate(row.text)) << row.text.toStdString();
    }

    // Narrower, the same line takes more rows and still reads whole.
    const qsizetype wideRows = std::count_if(rows.cbegin(), rows.cend(), [](const auto& r) { return r.lineNumber == 0; });
    view.resize(260, 1500);
    const QList<LargeTextView::Row> narrow = view.rowsInView();
    EXPECT_GT(std::count_if(narrow.cbegin(), narrow.cend(), [](const auto& r) { return r.lineNumber == 0; }),
              wideRows);
    EXPECT_EQ(shownLine(narrow, 4), longLine);
}

TEST(LargeTextView, ScrollingToTheEndShowsTheLastLines) {
    QStringList lines;
    for (int i = 1; i <= 50000; ++i) {
        lines << QStringLiteral("line %1").arg(i);
    }
    LargeTextView view(lines.join(QLatin1Char('\n')));
    view.resize(500, 400);
    view.show();
    EXPECT_EQ(view.rowsInView().first(), (LargeTextView::Row{1, QStringLiteral("line 1")}));
    scrollToEnd(view);
    const QList<LargeTextView::Row> rows = view.rowsInView();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last(), (LargeTextView::Row{50000, QStringLiteral("line 50000")}));
    EXPECT_GT(rows.size(), 3);
    EXPECT_EQ(rows.at(rows.size() - 2), (LargeTextView::Row{49999, QStringLiteral("line 49999")}));
}

TEST(LargeTextView, ASelectionMadeByMouseAndKeyboardIsWhatCopyPuts) {
    const QString text = QStringLiteral("POST /upload HTTP/1.1\nHost: api.test\n\n{\"a\": 1}");
    LargeTextView view(text);
    view.resize(500, 400);
    view.show();
    QWidget* area = view.viewport();
    const int textLeft = 16 + view.gutterWidth() + 12;
    QApplication::clipboard()->clear();

    // A double click takes the word under the pointer.
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(textLeft + 2, 18));
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("POST"));

    // A drag from the first row's start to below the text takes everything; Shift+Left gives one back.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(2, 18));
    QMouseEvent move(QEvent::MouseMove, QPointF(textLeft + 300, area->height() - 2), area->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(textLeft + 300, area->height() - 2));
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("POST /upload HTTP/1.1\nHost: api.test\n"))
        << "Up keeps the column where the line above has it: on an empty line, at its start";

    QTest::keySequence(&view, QKeySequence::SelectAll);
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

QByteArray largeJson(qsizetype bytes) {
    QByteArray json = "[";
    for (int i = 0; json.size() < bytes; ++i) {
        json += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"name":"item )" +
                QByteArray::number(i) + "\"}";
    }
    return json + "]";
}

// A text of many lines is laid out a slice at a time between events; what shows at each step is already
// right, and the finished view is the same as for a text laid out at once.
TEST(LargeTextView, ATextLaidOutInSlicesEndsAsOneLaidOutAtOnce) {
    const qsizetype count = 2 * LargeTextView::linesPerSlice + 500;
    QStringList lines;
    for (qsizetype i = 1; i <= count; ++i) {
        lines << (i == count / 2 ? QStringLiteral("w").repeated(300) : QStringLiteral("line %1").arg(i));
    }
    const QString text = lines.join(QLatin1Char('\n'));
    LargeTextView view;
    view.resize(500, 400);
    view.show();
    QSignalSpy laidOut(&view, &LargeTextView::laidOut);
    view.setIndexedText(IndexedText(text));
    EXPECT_FALSE(view.isLaidOut()) << "the first slice only, before any event";
    EXPECT_EQ(view.lineCount(), count);
    EXPECT_EQ(view.rowsInView().first(), (LargeTextView::Row{1, QStringLiteral("line 1")}));
    scrollToEnd(view);
    EXPECT_EQ(view.rowsInView().last().lineNumber, LargeTextView::linesPerSlice)
        << "the lines laid out so far, and none beyond";
    QTRY_VERIFY_WITH_TIMEOUT(view.isLaidOut(), 60000);
    EXPECT_GE(laidOut.count(), 1);

    // Every line before the long one takes one row: scrolled to its first row, it shows whole, numbered.
    const qsizetype longLine = count / 2;
    view.verticalScrollBar()->setValue(int(longLine - 1) * view.verticalScrollBar()->singleStep());
    const QList<LargeTextView::Row> rows = view.rowsInView();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first().lineNumber, longLine);
    EXPECT_EQ(shownLine(rows, longLine), QStringLiteral("w").repeated(300));
    EXPECT_EQ(shownLine(rows, longLine + 1), QStringLiteral("line %1").arg(longLine + 1));
    scrollToEnd(view);
    EXPECT_EQ(view.rowsInView().last(), (LargeTextView::Row{count, QStringLiteral("line %1").arg(count)}));

    // Laid out again at another width, a slice at a time: the line that was at the top comes back there.
    const qsizetype topLine = view.rowsInView().first().lineNumber;
    view.resize(420, 400);
    QTRY_VERIFY_WITH_TIMEOUT(view.isLaidOut(), 60000);
    EXPECT_EQ(view.rowsInView().first().lineNumber, topLine);
}

TEST(RequestRawTab, ALargeBodyReadsWholeToItsLastLineAndCopiesAsShown) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/upload");
    request.version = QStringLiteral("HTTP/1.1");
    request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    request.body = largeJson(3 * 1024 * 1024);
    const QString host = QStringLiteral("api.test");
    const QString expected = requestRawText(request, host);
    const QStringList expectedLines = expected.split(QLatin1Char('\n'));

    RequestRawPreviewView view(request, host);
    view.resize(700, 500);
    view.show();
    EXPECT_EQ(view.rowsInView().first(), (LargeTextView::Row{1, QStringLiteral("POST /upload HTTP/1.1")}));
    QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 60000);
    EXPECT_EQ(view.lineCount(), expectedLines.size());

    scrollToEnd(view);
    QList<LargeTextView::Row> rows = view.rowsInView();
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows.last(), (LargeTextView::Row{expectedLines.size(), QStringLiteral("]")}));
    EXPECT_EQ(rows.at(rows.size() - 2),
              (LargeTextView::Row{expectedLines.size() - 1, expectedLines.at(expectedLines.size() - 2)}));

    // Ctrl+A and Copy give the whole request as the tab shows it.
    QTest::keySequence(&view, QKeySequence::SelectAll);
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

} // namespace
