#include "BodyPreview/BodyFormatter.h"
#include "BodyPreview/JsonTreeModel.h"
#include "BodyPreview/ResponseBodyPresentation.h"
#include "BodyPreview/Views/ExpandedBodyView.h"
#include "BodyPreview/Views/IconChip.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "BodyPreview/Views/SizeCard.h"

#include "BusyGlobalThreadPool.h"
#include "FakeCore.h"
#include "ManualScheduler.h"
#include "Platform/Scheduler.h"
#include "PreviewTestSupport.h"
#include "TestSupport.h"
#include "Widgets/PillButton.h"

#include <QTest>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTextBlock>
#include <QTextLayout>

#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using B = ResponseBodyBranch;

ResponseBodyInputs inputs(quint16 status, QByteArray body, QMap<QString, QString> headers = {},
                          std::optional<DisplayedBody> decoded = std::nullopt) {
    ResponseBodyInputs in;
    in.response.statusCode = status;
    in.response.body = std::move(body);
    in.response.headers = std::move(headers);
    in.decoded = std::move(decoded);
    in.entryId = QStringLiteral("e1");
    in.requestMethod = QStringLiteral("GET");
    in.tunnelHost = QStringLiteral("api.example.com");
    in.scheme = QStringLiteral("http");
    return in;
}

QString jsonOfLength(qsizetype n) {
    // ["xxx…"] of exactly n characters.
    return QStringLiteral("[\"") + QString(n - 4, QLatin1Char('x')) + QStringLiteral("\"]");
}

TEST(ResponseBodyRules, ChoosesAsATable) {
    struct Case {
        const char* name;
        ResponseBodyInputs in;
        MediaKind media;
        bool intercepted;
        B branch;
        QString text;
        QString cardTitle;
        QString cardSubtitle;
    };
    MediaKind image;
    image.kind = MediaKind::Kind::Image;
    const QMap<QString, QString> grpc{{"content-type", "application/grpc"}};
    auto connect200 = inputs(200, {});
    connect200.requestMethod = "connect";
    auto connect407 = connect200;
    connect407.response.statusCode = 407;
    auto connectBlank = connect200;
    connectBlank.tunnelHost = "  \n ";
    auto https = inputs(200, "{\"a\":1}", {{"content-type", "application/json"}});
    https.scheme = "HTTPS";
    auto bothFlags = inputs(200, "x", {}, DisplayedBody{"{\"a\":1}", true, true});
    const QString ascii60k(60000, QLatin1Char('a'));
    Case cases[] = {
        {"image", inputs(200, pngBytes(4, 4)), image, false, B::ImagePreview, {}, {}, {}},
        {"wav",
         inputs(200, wavBytes(2000)),
         MediaKind::av("audio/wav"),
         false,
         B::MediaPlayer,
         "audio/wav",
         {},
         {}},
        {"json of 50,000",
         inputs(200, {}, {}, DisplayedBody{jsonOfLength(50000), true, false}),
         MediaKind::none(),
         false,
         B::Json,
         jsonOfLength(50000),
         {},
         {}},
        {"json of 50,001",
         inputs(200, {}, {}, DisplayedBody{jsonOfLength(50001), true, false}),
         MediaKind::none(),
         false,
         B::TooLargeJson,
         {},
         "JSON",
         "~48 KB \u00b7 too large to render inline"},
        {"60,000 ascii",
         inputs(200, ascii60k.toUtf8()),
         MediaKind::none(),
         false,
         B::TooLargePlainText,
         {},
         "Plain Text",
         "~58 KB \u00b7 too large to render inline"},
        {"binary",
         inputs(200, {}, {}, DisplayedBody{"00 01 \x1b", false, true}),
         MediaKind::none(),
         false,
         B::BinaryText,
         QString::fromUtf8("00 01 \xef\xbf\xbd"),
         {},
         {}},
        {"json and binary", bothFlags, MediaKind::none(), false, B::BinaryText, "{\"a\":1}", {}, {}},
        {"grpc empty at 204",
         inputs(204, {}, grpc),
         MediaKind::none(),
         false,
         B::GrpcText,
         "(empty gRPC body)",
         {},
         {}},
        {"connect 200", connect200, MediaKind::none(), false, B::TunnelPrompt, {}, {}, {}},
        {"connect 407", connect407, MediaKind::none(), false, B::StatusMessage, "No response body", {}, {}},
        {"connect with blank host",
         connectBlank,
         MediaKind::none(),
         false,
         B::StatusMessage,
         "No response body",
         {},
         {}},
        {"https not intercepted", https, MediaKind::none(), false, B::InnerHttpsPrompt, {}, {}, {}},
        {"https intercepted", https, MediaKind::none(), true, B::Json, {}, {}, {}},
        {"204", inputs(204, {}), MediaKind::none(), false, B::StatusMessage, "204 No Content", {}, {}},
        {"205", inputs(205, {}), MediaKind::none(), false, B::StatusMessage, "205 Reset Content", {}, {}},
        {"304", inputs(304, {}), MediaKind::none(), false, B::StatusMessage, "304 Not Modified", {}, {}},
        {"200 empty",
         inputs(200, {}),
         MediaKind::none(),
         false,
         B::StatusMessage,
         "No response body",
         {},
         {}},
    };
    for (const Case& c : cases) {
        const FormattedBody f =
            formatBodyForDisplay(c.in.response.body, c.in.response.headers, c.in.response.statusCode);
        const DisplayedBody body =
            ResponseBodyRules::displayedBody(c.in, DisplayedBody{f.text, f.isJson, f.isBinary});
        const auto grpcText = c.in.response.headers.contains("content-type") &&
                                      c.in.response.headers["content-type"].startsWith("application/grpc")
                                  ? std::optional<QString>("(empty gRPC body)")
                                  : std::nullopt;
        const auto p =
            ResponseBodyRules::choose(c.in, body, ResponseBodyRules::analyze(body), c.media, grpcText, false,
                                      [&](const QString&) { return c.intercepted; });
        EXPECT_EQ(int(p.branch), int(c.branch)) << c.name;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(p.text, c.text) << c.name;
        }
        EXPECT_EQ(p.cardTitle, c.cardTitle) << c.name;
        EXPECT_EQ(p.cardSubtitle, c.cardSubtitle) << c.name;
    }
}

class ResponseViewTest : public ::testing::Test {
protected:
    ManualScheduler clock;
};

TEST_F(ResponseViewTest, AnotherExchangesMediaNeverShows) {
    // The PNG's classification is held until the JSON exchange is on screen.
    QSemaphore release;
    // Never leave a pool thread blocked, whatever fails below.
    const auto unblock = qScopeGuard([&] { release.release(10); });
    ResponseBodyViewInline view(clock);
    view.setMediaClassifier([&](const QMap<QString, QString>& headers, const QByteArray& body) {
        if (body.startsWith("\x89PNG")) {
            release.acquire();
        }
        return classifyResponseMedia(headers, body);
    });
    auto png = inputs(200, pngBytes(8, 8, 5000), {{"content-type", "image/png"}});
    png.entryId = "png";
    view.setInputs(png);
    QByteArray json = "{\"items\": [" + QByteArray(4986, ' ') + "1]}";
    ASSERT_EQ(json.size(), 5000);
    auto js = inputs(200, json, {{"content-type", "application/json"}});
    js.entryId = "json";
    view.setInputs(js);
    ASSERT_TRUE(waitUntil([&] { return view.mediaKind().kind == MediaKind::Kind::None; }));
    release.release();
    waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(int(view.presentation().branch), int(B::Json));

    // And the same after a finished classification: the JSON entry's own result decides.
    view.setMediaClassifier(&classifyResponseMedia);
    view.setInputs(png);
    ASSERT_TRUE(waitUntil([&] { return view.mediaKind().kind == MediaKind::Kind::Image; }));
    view.setInputs(js);
    EXPECT_NE(int(view.presentation().branch), int(B::ImagePreview));
    ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
    EXPECT_EQ(int(view.presentation().branch), int(B::Json));
}

TEST_F(ResponseViewTest, CopyPutsTheWholeTextAndTheEarliestHideWins) {
    ResponseBodyViewInline view(clock);
    const QString big = jsonOfLength(120000);
    view.setInputs(inputs(200, big.toUtf8(), {}, DisplayedBody{big, true, false}));
    ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
    EXPECT_EQ(int(view.presentation().branch), int(B::TooLargeJson));
    EXPECT_TRUE(view.presentation().showCopyButton);
    view.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), big);
    EXPECT_TRUE(view.showJsonCopiedToast());
    clock.advance(1000);
    view.copyFullJson();
    clock.advance(249);
    EXPECT_TRUE(view.showJsonCopiedToast());
    clock.advance(1);
    EXPECT_FALSE(view.showJsonCopiedToast()) << "the first copy's hide ends the confirmation";
}

TEST_F(ResponseViewTest, HexDumpRowsStayOneLineAndTheTooLargeCardHoldsItsChips) {
    ResponseBodyViewInline view(clock);
    view.resize(360, 400);
    view.show();
    // A narrow pane: each row of offset, bytes and characters stays one line; the pane scrolls sideways.
    const QString dump =
        hexDump(QByteArray("binary\x01\x02 payload with printable text").leftJustified(40, '\0'));
    view.setInputs(inputs(200, "x", {}, DisplayedBody{dump, false, true}));
    ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
    ASSERT_EQ(int(view.presentation().branch), int(B::BinaryText));
    auto* text = qobject_cast<QPlainTextEdit*>(view.contentWidget());
    ASSERT_NE(text, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(text->document()->blockCount(), 3);
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        ASSERT_NE(block.layout(), nullptr);
        EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
    }

    // The too-large card: copy and expand sit inside it, clear of its edge and of its own button.
    const QString big = jsonOfLength(120000);
    for (int width : {900, 600}) {
        view.resize(width, 400);
        view.setInputs(inputs(200, big.toUtf8(), {}, DisplayedBody{big, true, false}));
        ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
        ASSERT_EQ(int(view.presentation().branch), int(B::TooLargeJson));
        QCoreApplication::processEvents();
        auto* card = view.findChild<SizeCard*>();
        ASSERT_NE(card, nullptr);
        const QRect cardRect(card->mapTo(&view, QPoint(0, 0)), card->size());
        const QRect button(card->button()->mapTo(&view, QPoint(0, 0)), card->button()->size());
        for (IconChip* chip : {view.copyButton(), view.expandButton()}) {
            ASSERT_TRUE(chip->isVisible());
            EXPECT_TRUE(cardRect.adjusted(4, 4, -4, -4).contains(chip->geometry())) << width;
            EXPECT_FALSE(chip->geometry().intersects(button)) << width;
        }
        EXPECT_FALSE(view.copyButton()->geometry().intersects(view.expandButton()->geometry()));
    }
}

// The card's View Full is a button of the app's one family: the plain pill in the family's type size and
// height, as Cancel and Skip are, not a platform button beside the app's own.
TEST_F(ResponseViewTest, TheCardsViewFullIsOfTheAppsButtonFamily) {
    ResponseBodyViewInline view(clock);
    const QString big = jsonOfLength(120000);
    view.resize(900, 400);
    view.show();
    view.setInputs(inputs(200, big.toUtf8(), {}, DisplayedBody{big, true, false}));
    ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
    QCoreApplication::processEvents();
    auto* card = view.findChild<SizeCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->button()->text(), "View Full");
    auto* pill = qobject_cast<PillButton*>(card->button());
    ASSERT_NE(pill, nullptr) << "View Full is a platform button";
    const PillButton family(QStringLiteral("Cancel"), PillButtonStyle::Role::plain);
    EXPECT_EQ(pill->buttonStyle().role, PillButtonStyle::Role::plain);
    EXPECT_EQ(pill->buttonStyle().pointSize, family.buttonStyle().pointSize);
    EXPECT_EQ(pill->height(), family.sizeHint().height());
}

// In the narrowest response pane the card's subtitle wraps: every word of it is drawn.
TEST_F(ResponseViewTest, TheTooLargeCardShowsItsWholeSubtitleInANarrowPane) {
    ResponseBodyViewInline view(clock);
    const QString big = jsonOfLength(120000);
    view.resize(330, 400);
    view.show();
    view.setInputs(inputs(200, big.toUtf8(), {}, DisplayedBody{big, true, false}));
    ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
    ASSERT_EQ(int(view.presentation().branch), int(B::TooLargeJson));
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    auto* subtitle = view.findChild<QLabel*>(QStringLiteral("sizeCardSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    ASSERT_TRUE(subtitle->text().endsWith(QStringLiteral(" KB \u00b7 too large to render inline")));
    const QRect needed = subtitle->fontMetrics().boundingRect(QRect(0, 0, subtitle->width(), 10000),
                                                             Qt::TextWordWrap, subtitle->text());
    EXPECT_LE(needed.height(), subtitle->height()) << "the subtitle's last line is cut";
    EXPECT_LE(needed.width(), subtitle->width());
    auto* card = view.findChild<SizeCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_LE(card->mapTo(&view, QPoint(card->width(), 0)).x(), view.width()) << "the card overruns the pane";
}

// The too-large card's subtitle runs below its title and View Full, across the card: the body's width in a
// 1024 x 700 window shows it in two lines, in a 1600 x 1000 one in one, never a thin column beside the
// button.
TEST_F(ResponseViewTest, TheTooLargeCardsSubtitleRunsAcrossTheCard) {
    const QString text = jsonOfLength(160000);
    const QByteArray received(113664, 'x'); // smaller on the wire than as text: the subtitle names both
    struct Case {
        int width;
        int lines;
    };
    for (const Case c : {Case{380, 2}, Case{640, 1}}) {
        ResponseBodyViewInline view(clock);
        view.resize(c.width, 400);
        view.show();
        view.setInputs(inputs(200, received, {}, DisplayedBody{text, true, false}));
        ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
        ASSERT_EQ(int(view.presentation().branch), int(B::TooLargeJson));
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        auto* subtitle = view.findChild<QLabel*>(QStringLiteral("sizeCardSubtitle"));
        ASSERT_NE(subtitle, nullptr);
        ASSERT_TRUE(subtitle->text().endsWith(QStringLiteral(" received \u00b7 too large to render inline")))
            << subtitle->text().toStdString();
        const QFontMetrics metrics = subtitle->fontMetrics();
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, subtitle->width(), 10000), Qt::TextWordWrap, subtitle->text());
        EXPECT_LE(needed.height(), subtitle->height()) << "the subtitle's last line is cut at " << c.width;
        const int lines = qRound(double(needed.height() - metrics.height()) / metrics.lineSpacing()) + 1;
        EXPECT_LE(lines, c.lines) << "at " << c.width << " the subtitle is squeezed into "
                                  << subtitle->width() << " px";
    }
}

TEST_F(ResponseViewTest, DecodingIndicatorAfter80ms) {
    ResponseBodyViewInline view(clock);
    auto in = inputs(200, "{}", {});
    in.isDecodingBody = true;
    view.setInputs(in);
    EXPECT_EQ(int(view.presentation().branch), int(B::DecodingBlank));
    clock.advance(80);
    EXPECT_EQ(int(view.presentation().branch), int(B::DecodingIndicator));
    EXPECT_EQ(view.presentation().text, QString::fromUtf8("Decoding\u2026"));
    in.decoded = DisplayedBody{"{}", true, false};
    view.setInputs(in);
    EXPECT_FALSE(view.skeletonVisible());
    EXPECT_EQ(int(view.presentation().branch), int(B::Json));
}

TEST_F(ResponseViewTest, ExpandedViewBuildsTheTreeOnceAndStartsInPrettyEachTime) {
    ResponseBodyViewInline view(clock);
    const QString json = QStringLiteral(R"({"b": 1, "a": [1, 2]})");
    view.setInputs(inputs(200, json.toUtf8(), {}, DisplayedBody{json, true, false}));
    view.expandButton()->click();
    ExpandedBodyView* sheet = view.expandedView();
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(sheet->minimumWidth(), 1200);
    EXPECT_GE(sheet->minimumHeight(), 760);
    EXPECT_EQ(sheet->mode(), ExpandedJsonMode::pretty);
    EXPECT_EQ(sheet->shownText(), json);
    sheet->modeButtons()[2]->click();
    sheet->modeButtons()[0]->click();
    sheet->modeButtons()[2]->click();
    EXPECT_TRUE(sheet->hasTree());
    EXPECT_EQ(sheet->treeBuildCount(), 1);
    sheet->exitButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.isBodyExpanded());
    view.openExpandedView();
    ASSERT_NE(view.expandedView(), nullptr);
    EXPECT_EQ(view.expandedView()->mode(), ExpandedJsonMode::pretty);
    EXPECT_FALSE(view.expandedView()->hasTree());
    view.closeExpandedView();
}

// View Full opens inside the window it belongs to, at least 1,200 x 760 where the window holds that and never
// past the edges of a smaller window, whichever size the window takes while it is open.
TEST_F(ResponseViewTest, ViewFullSitsInsideTheWindowAtEveryWindowSize) {
    QWidget window;
    window.resize(1024, 700);
    auto* view = new ResponseBodyViewInline(clock, &window);
    const QString big = jsonOfLength(120000);
    view->setInputs(inputs(200, big.toUtf8(), {}, DisplayedBody{big, true, false}));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return view->isSettled(); }));
    view->openExpandedView();
    ExpandedBodyView* sheet = view->expandedView();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isWindow()) << "the sheet is drawn in the window, not as a window of its own";
    for (const QSize size : {QSize(1024, 700), QSize(1600, 1000), QSize(1024, 700)}) {
        window.resize(size);
        QCoreApplication::processEvents();
        SCOPED_TRACE(size.width());
        EXPECT_TRUE(window.rect().contains(sheet->geometry()));
        EXPECT_EQ(sheet->geometry().center(), window.rect().center());
        if (size.width() > 1200 && size.height() > 760) {
            EXPECT_GE(sheet->width(), 1200);
            EXPECT_GE(sheet->height(), 760);
        }
    }
    view->closeExpandedView();
}

// Escape closes the full view from whichever of its pages has the keyboard.
TEST_F(ResponseViewTest, EscapeClosesTheExpandedViewFromEveryPage) {
    for (const ExpandedJsonMode mode : {ExpandedJsonMode::pretty, ExpandedJsonMode::raw, ExpandedJsonMode::tree}) {
        ExpandedBodyContent content;
        content.body = DisplayedBody{QStringLiteral(R"({"a": [1, 2], "b": {"c": true}})"), true, false};
        content.hasCopyableJson = true;
        ExpandedBodyView sheet(content, false, Platform::Scheduler::standard());
        sheet.show();
        sheet.activateWindow();
        sheet.setMode(mode);
        QWidget* page = sheet.currentContent();
        ASSERT_NE(page, nullptr);
        QWidget* target = page;
        for (QWidget* child : page->findChildren<QWidget*>()) {
            if (child->focusPolicy() != Qt::NoFocus) {
                target = child;
                break;
            }
        }
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(sheet.isVisible()) << int(mode);
        EXPECT_EQ(sheet.result(), QDialog::Rejected) << int(mode);
    }
}

TEST_F(ResponseViewTest, ExpandedTreeErrorTexts) {
    struct Case {
        QString text;
        QString detailContains;
    } cases[] = {
        {QStringLiteral("{\"a\": "), QStringLiteral("parse error")},
        {QStringLiteral("[1,]") + QChar(0xdc00), QStringLiteral("Response is not valid UTF-8 JSON.")},
    };
    for (const Case& c : cases) {
        ExpandedBodyContent content;
        content.body = DisplayedBody{c.text, true, false};
        content.hasCopyableJson = true;
        ExpandedBodyView sheet(content, false, Platform::Scheduler::standard());
        sheet.setMode(ExpandedJsonMode::tree);
        ASSERT_EQ(sheet.errorTexts().size(), 2);
        EXPECT_EQ(sheet.errorTexts()[0], QStringLiteral("Unable to parse JSON tree"));
        EXPECT_TRUE(sheet.errorTexts()[1].contains(c.detailContains)) << qPrintable(sheet.errorTexts()[1]);
        EXPECT_FALSE(sheet.hasTree());
    }
}

// A body cut at the capture limit is not whole JSON: the tree says so, not that the server sent bad JSON, and
// offers the captured start as text.
TEST_F(ResponseViewTest, TreeOfACutBodySaysItWasCutAndOffersTheCapturedText) {
    ResponseBodyViewInline view(clock);
    const QString captured = QStringLiteral(R"({"items": [1, 2, 3, )");
    ResponseBodyInputs in = inputs(200, captured.toUtf8(), {}, DisplayedBody{captured, true, false});
    in.response.cutBodySize = 20 * 1048576;
    view.setInputs(in);
    view.openExpandedView();
    ExpandedBodyView* sheet = view.expandedView();
    ASSERT_NE(sheet, nullptr);
    sheet->setMode(ExpandedJsonMode::tree);
    EXPECT_EQ(sheet->errorTexts(),
              (QStringList{
                  QStringLiteral("The body was cut"),
                  QStringLiteral("Only the first 20 B of 20.0 MB was captured, so it is not whole JSON.")}));
    auto* asText = sheet->findChild<QPushButton*>(QStringLiteral("showCapturedText"));
    ASSERT_NE(asText, nullptr);
    asText->click();
    EXPECT_EQ(sheet->mode(), ExpandedJsonMode::raw);
    EXPECT_EQ(sheet->shownText(), captured);
    view.closeExpandedView();

    // A whole body that does not parse still says why.
    in.response.cutBodySize.reset();
    in.entryId = QStringLiteral("e2");
    view.setInputs(in);
    view.openExpandedView();
    view.expandedView()->setMode(ExpandedJsonMode::tree);
    ASSERT_EQ(view.expandedView()->errorTexts().size(), 2);
    EXPECT_EQ(view.expandedView()->errorTexts()[0], QStringLiteral("Unable to parse JSON tree"));
    view.closeExpandedView();
}

// A text quoting the body in a label is cut, so a hostile body cannot hold the window while it is laid
// out: the parse error that quotes a string that never ends, and the rows of a huge key or value.
TEST_F(ResponseViewTest, TreeTextsQuotingTheBodyAreCutTo200Characters) {
    const QString longText(20000, QLatin1Char('q'));
    const QString cut = QString(200, QLatin1Char('q')) + QChar(0x2026);
    struct Case {
        const char* name;
        QString json;
        QString shown; // the error detail, or the first row's key and value
    } cases[] = {
        {"string that never ends", QStringLiteral("{\"a\": \"") + longText, QString()},
        {"long value", QStringLiteral("{\"a\": \"") + longText + QStringLiteral("\"}"),
         QStringLiteral("a \"") + cut + QStringLiteral("\"")},
        {"long key", QStringLiteral("{\"") + longText + QStringLiteral("\": 1}"), cut + QStringLiteral(" 1")},
        {"short value", QStringLiteral("{\"a\": \"qq\"}"), QStringLiteral("a \"qq\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpandedBodyContent content;
        content.body = DisplayedBody{c.json, true, false};
        content.hasCopyableJson = true;
        ExpandedBodyView sheet(content, false, Platform::Scheduler::standard());
        sheet.setMode(ExpandedJsonMode::tree);
        ASSERT_TRUE(waitUntil([&] { return sheet.hasTree() || !sheet.errorTexts().isEmpty(); }));
        if (c.shown.isEmpty()) {
            ASSERT_EQ(sheet.errorTexts().size(), 2);
            const QString detail = sheet.errorTexts()[1];
            EXPECT_TRUE(detail.startsWith(QStringLiteral("[json.exception.parse_error")))
                << qPrintable(detail);
            EXPECT_EQ(detail.size(), 201);
            EXPECT_TRUE(detail.endsWith(QChar(0x2026)));
            continue;
        }
        ASSERT_TRUE(sheet.hasTree());
        QWidget* page = sheet.currentContent();
        auto* view = qobject_cast<QTreeView*>(page);
        if (!view) {
            view = page->findChild<QTreeView*>();
        }
        ASSERT_NE(view, nullptr);
        auto* model = view->model();
        const QModelIndex row = model->index(0, 0, model->index(0, 0));
        EXPECT_EQ(row.data(Qt::DisplayRole).toString() + QLatin1Char(' ') +
                      row.data(JsonTreeModel::PreviewRole).toString(),
                  c.shown);
    }
}

TEST_F(ResponseViewTest, LargeTreeOrItsErrorShowsWhileOtherPreviewsHoldEveryPoolThread) {
    // Every pool thread is taken before the tree is asked for.
    BusyGlobalThreadPool busyPool;
    ASSERT_TRUE(busyPool.everyThreadHeld(120000));
    const QString big = jsonOfLength(JSONSyntaxHighlighter::backgroundThreshold + 1000);
    struct Case {
        const char* name;
        QString text;
        bool parses;
    } cases[] = {
        {"invalid", big.chopped(1), false},
        {"valid", big, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpandedBodyContent content;
        content.body = DisplayedBody{c.text, true, false};
        content.hasCopyableJson = true;
        ExpandedBodyView sheet(content, false, Platform::Scheduler::standard());
        sheet.show();
        sheet.modeButtons()[2]->click();
        // Generous: on a loaded machine the tree's own thread may wait long for a core.
        ASSERT_TRUE(waitUntil([&] { return sheet.hasTree() || !sheet.errorTexts().isEmpty(); }, 120000));
        EXPECT_EQ(sheet.hasTree(), c.parses);
        if (!c.parses) {
            EXPECT_EQ(sheet.errorTexts().value(0), QStringLiteral("Unable to parse JSON tree"));
            auto* title = sheet.currentContent()->findChild<QLabel*>();
            ASSERT_NE(title, nullptr);
            EXPECT_TRUE(title->isVisible());
        }
    }
}

// The large tree is built on the background the sheet is handed; it shows once built, and a sheet closed
// before then is left alone.
TEST_F(ResponseViewTest, LargeTreeIsBuiltOnTheSheetsBackgroundAndShownOnlyWhileTheSheetLives) {
    const QString big = jsonOfLength(JSONSyntaxHighlighter::backgroundThreshold + 1000);
    struct Case {
        const char* name;
        QString text;
        bool closedFirst;
        bool parses;
    } cases[] = {
        {"valid", big, false, true},
        {"invalid", big.chopped(1), false, false},
        {"closed before built", big, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler;
        ExpandedBodyContent content;
        content.body = DisplayedBody{c.text, true, false};
        content.hasCopyableJson = true;
        auto sheet = std::make_unique<ExpandedBodyView>(content, false, scheduler);
        const size_t treeJob = scheduler.jobs.size();
        sheet->setMode(ExpandedJsonMode::tree);
        ASSERT_EQ(scheduler.jobs.size(), treeJob + 1);
        EXPECT_FALSE(sheet->hasTree());
        EXPECT_TRUE(sheet->errorTexts().isEmpty());
        if (c.closedFirst) {
            sheet.reset();
        }
        scheduler.runJob(treeJob);
        if (!sheet) {
            continue;
        }
        EXPECT_EQ(sheet->hasTree(), c.parses);
        EXPECT_EQ(sheet->errorTexts().value(0),
                  c.parses ? QString() : QStringLiteral("Unable to parse JSON tree"));
    }
}

TEST_F(ResponseViewTest, PlainTextOf600000IsCutInTheExpandedView) {
    ResponseBodyViewInline view(clock);
    const QString text(600000, QLatin1Char('t'));
    view.setInputs(inputs(200, text.toUtf8(), {}, DisplayedBody{text, false, false}));
    ASSERT_TRUE(waitUntil([&] { return view.isSettled(); }));
    EXPECT_EQ(int(view.presentation().branch), int(B::TooLargePlainText));
    EXPECT_FALSE(view.presentation().showCopyButton);
    auto* card = view.findChild<SizeCard*>();
    ASSERT_NE(card, nullptr);
    card->button()->click();
    ASSERT_NE(view.expandedView(), nullptr);
    EXPECT_EQ(view.expandedView()->shownText(),
              QString(500000, QLatin1Char('t')) + QStringLiteral("\n\n\u2026 (truncated)"));
    EXPECT_TRUE(view.expandedView()->modeButtons().isEmpty());
    view.closeExpandedView();
}

} // namespace
