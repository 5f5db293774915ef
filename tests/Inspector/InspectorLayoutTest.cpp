#include "InspectorViewFixture.h"

#include "Inspector/Views/BodyEditorStack.h"
#include "Inspector/Views/DetailViewModeButton.h"
#include "Inspector/Views/DividerHandle.h"
#include "Inspector/Views/EditableHeaderField.h"
#include "Inspector/Views/EditableRequestHeadersTableView.h"
#include "Inspector/Views/EditableResponseHeadersTableView.h"
#include "Inspector/Views/RequestCurlTabView.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/RequestRawPreviewView.h"
#include "Inspector/Views/RequestURLText.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/ResponseRawPreviewView.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Traffic/CurlCommand.h"
#include "WebSocket/Views/WebSocketFrameView.h"
#include "WebSocket/WebSocketSessionManager.h"
#include "Widgets/AppStyle.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/PlainTextEditor.h"
#include "Widgets/WrappingText.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST_F(ViewFixture, DividerDragIsClampedAndPanesKeepTheirMinimum) {
    auto view = makeInspector();
    view->setEntry(answeredEntry(QStringLiteral("a")));
    view->show();
    DividerHandle* handle = view->dividerHandle();
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start) + QPointF(-5000, 0),
                     handle->mapToGlobal(QPointF(start) + QPointF(-5000, 0)), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->dividerPosition(), 0.2);
    EXPECT_GE(view->requestPane()->width(), 300);

    // Too narrow for both side by side: the request stands above the response, neither cut off.
    view->resize(400, 400);
    QApplication::processEvents();
    const QRect inspector = view->rect();
    for (QWidget* pane :
         {static_cast<QWidget*>(view->requestPane()), static_cast<QWidget*>(view->responsePane())}) {
        const QRect shown(pane->mapTo(view.get(), QPoint(0, 0)), pane->size());
        EXPECT_TRUE(inspector.contains(shown)) << pane->objectName().toStdString();
        EXPECT_EQ(pane->width(), 400);
    }
    EXPECT_LE(view->requestPane()->mapTo(view.get(), QPoint(0, view->requestPane()->height())).y(),
              view->responsePane()->mapTo(view.get(), QPoint(0, 0)).y());
    EXPECT_FALSE(view->dividerHandle()->isVisible());
    view->resize(1000, 400);
    QApplication::processEvents();
    EXPECT_TRUE(view->dividerHandle()->isVisible()) << "side by side again once there is room";
}

// The URL has the header row first: where the pane cannot give it room beside the whole "Open in API Client"
// button, the button keeps only its symbol and tooltip, and the URL keeps a readable width.
TEST_F(ViewFixture, TheURLKeepsItsRoomAndTheApiClientButtonGivesWay) {
    auto view = makeInspector();
    view->setEntry(answeredEntry(QStringLiteral("a")));
    view->show();
    RequestPane* pane = view->requestPane();
    QPushButton* button = pane->apiClientButton();
    struct Case {
        int width;
        bool wholeTitle;
    };
    for (const Case c : {Case{1600, true}, Case{700, false}, Case{1600, true}}) {
        view->resize(c.width, 600);
        QApplication::processEvents();
        EXPECT_EQ(button->text(), c.wholeTitle ? RequestPane::apiClientTitle() : QString()) << c.width;
        EXPECT_GE(pane->urlView()->width(), RequestPane::minimumURLWidth) << c.width;
        EXPECT_FALSE(button->icon().isNull()) << c.width;
        EXPECT_EQ(button->toolTip(), "Open this request in API Client to edit and send");
        EXPECT_LE(button->mapTo(pane, QPoint(button->width(), 0)).x(), pane->width()) << c.width;
    }
}

TEST_F(ViewFixture, BodyFormatChipShowsItsTitleAndChevronWholeAndGivesWayToTheTabs) {
    Platform::UserDefaults::standard().setValue("lastSelectedRequestDetailTab", "Body");
    auto view = makeInspector();
    view->setEntry(answeredEntry(QStringLiteral("a")));
    view->show();
    auto* chip = view->requestPane()->findChild<QToolButton*>(QStringLiteral("bodyFormatMenu"));
    ASSERT_TRUE(chip);
    for (const int width : {1000, 760}) {
        view->resize(width, 600);
        QApplication::processEvents();
        for (RequestDetailTab tab : allRequestTabs()) {
            DetailViewModeButton* button = view->requestPane()->tabButton(tab);
            EXPECT_GE(button->width(), button->sizeHint().width())
                << rawValue(tab).toStdString() << " at " << width;
            EXPECT_GE(button->x(), 0);
        }
        if (width == 760) {
            EXPECT_FALSE(chip->isVisible()) << "too narrow for the tabs and the menu: the menu gives way";
            continue;
        }
        ASSERT_TRUE(chip->isVisible());
        auto* title = chip->findChild<QLabel*>(QStringLiteral("bodyFormatTitle"));
        auto* chevron = chip->findChild<QLabel*>(QStringLiteral("bodyFormatChevron"));
        ASSERT_TRUE(title && chevron);
        EXPECT_EQ(title->text(), QStringLiteral("FORM"));
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
        EXPECT_GE(chevron->x(), title->geometry().right()) << "the chevron sits after the title, not on it";
        EXPECT_TRUE(chip->rect().contains(title->geometry()));
        EXPECT_TRUE(chip->rect().contains(chevron->geometry()));
        EXPECT_LE(chip->mapTo(view.get(), QPoint(chip->width(), 0)).x(),
                  view->requestPane()->mapTo(view.get(), QPoint(view->requestPane()->width(), 0)).x());
        ASSERT_TRUE(chip->menu());
        QStringList items;
        for (QAction* action : chip->menu()->actions()) {
            items << action->text();
        }
        EXPECT_EQ(items, QStringList({"FORM", "JSON"}));
    }
}

// At the panes' narrowest the tab buttons give up padding, never letters: every title shows whole inside its
// bar.
TEST_F(ViewFixture, TabTitlesStayWholeInTheNarrowestPanes) {
    Platform::UserDefaults::standard().setValue("lastSelectedRequestDetailTab", "Header");
    auto view = makeInspector();
    view->setEntry(answeredEntry(QStringLiteral("a")));
    view->resize(600, 500);
    view->show();
    QApplication::processEvents();
    // As a window too narrow for both panes squeezes them.
    view->requestPane()->resize(270, view->requestPane()->height());
    QApplication::processEvents();
    QList<DetailViewModeButton*> buttons;
    for (RequestDetailTab tab : allRequestTabs()) {
        buttons << view->requestPane()->tabButton(tab);
    }
    for (DetailViewModeButton* button : buttons) {
        const QRect inPane(button->mapTo(view->requestPane(), QPoint(0, 0)), button->size());
        // The title is drawn centred in what the style leaves of the button.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_GE(room.width(), button->fontMetrics().horizontalAdvance(button->text()))
            << button->text().toStdString();
        EXPECT_GE(inPane.left(), 0) << button->text().toStdString();
        EXPECT_LE(inPane.right(), view->requestPane()->width()) << button->text().toStdString();
    }
}

TEST_F(ViewFixture, NarrowRequestPaneShowsEveryLineOfTheURL) {
    auto view = makeInspector();
    TrafficEntry entry = answeredEntry(QStringLiteral("a"));
    entry.request.url =
        QStringLiteral("https://api.stripe.com/v1/payment_intents/pi_3N/confirm?expand=charges");
    view->setEntry(entry);
    view->resize(640, 500);
    view->show();
    QApplication::processEvents();
    RequestURLText* url = view->requestPane()->urlView();
    ASSERT_GT(url->shownLines().size(), 1);
    EXPECT_EQ(url->shownLines().join(QString()), entry.request.url);
    EXPECT_GE(url->height(), url->heightForWidth(url->width())) << "the bar grows with the URL";
}

// In the inspector of a 1024-pixel window a short URL takes one line beside the API Client button, and a URL
// with a long host takes no more lines than its length needs.
TEST_F(ViewFixture, TheURLTakesTheFewestLinesItsLengthNeeds) {
    auto view = makeInspector();
    view->resize(767, 500);
    view->show();
    TrafficEntry entry = answeredEntry(QStringLiteral("a"));
    for (const QString& url :
         {QStringLiteral("https://api.example.com/v2/me"),
          QStringLiteral("https://service-3.internal.example-cdn-delivery.test/api/v3/accounts/3")}) {
        entry.request.url = url;
        view->setEntry(entry);
        QApplication::processEvents();
        RequestURLText* text = view->requestPane()->urlView();
        const qreal perLine = text->viewport()->width();
        const int needed = int(std::ceil(QFontMetricsF(text->font()).horizontalAdvance(url) / perLine));
        EXPECT_EQ(text->shownLines().size(), needed) << text->shownLines().join('|').toStdString();
        EXPECT_EQ(text->shownLines().join(QString()), url);
    }
}

// The box around the dark pixels drawn inside `area` of an image (text ink on the light palette).
QRect inkIn(const QImage& image, const QRect& area) {
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (QColor(image.pixel(x, y)).lightness() < 100) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// In the paused-exchange editor a header's name stands on the same baseline as its value field's text, and
// that text keeps clear of the field's border, in the request and the response tables alike. (Names and
// values without descenders, so the ink's bottom is the baseline.)
TEST_F(ViewFixture, EditableHeaderNamesSitLevelWithTheirFieldsText) {
    // The fields' inset is the app style's, as the app draws them.
    const QString platformStyle = QApplication::style()->name();
    auto restoreStyle = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(platformStyle)); });
    AppStyle::install();
    BindingOwner owner;
    owner.request.method = QStringLiteral("GET");
    owner.request.headers = {{"X-Trace", "shot-1"}};
    owner.response = HttpResponse{200, "OK", "HTTP/1.1", {{"X-Hit", "held"}}, {}, 0};
    const std::optional<TrafficDetailBreakpointEditing> editing =
        owner.editing(TrafficDetailBreakpointEditing::Stage::response);
    EditableRequestHeadersTableView requestTable(editing->request, QStringLiteral("kit.one"));
    EditableResponseHeadersTableView responseTable(*pausedResponseBinding(editing),
                                                   editing->responseStatusCodeText, std::nullopt);
    for (QWidget* table : {static_cast<QWidget*>(&requestTable), static_cast<QWidget*>(&responseTable)}) {
        table->resize(700, 400);
        table->show();
        QApplication::processEvents();
        const QList<QWidget*> rows = table->findChildren<QWidget*>(QStringLiteral("headerRow"));
        ASSERT_FALSE(rows.isEmpty());
        for (QWidget* row : rows) {
            auto* name = row->findChild<QLabel*>(QStringLiteral("headerName"));
            auto* field = row->findChild<QLineEdit*>(QStringLiteral("headerValueField"));
            ASSERT_TRUE(name && field);
            const QImage image = row->grab().toImage();
            const QRect nameInk = inkIn(image, name->geometry());
            // Inside the field's border.
            const QRect fieldInk = inkIn(image, field->geometry().adjusted(3, 3, -3, -3));
            ASSERT_FALSE(nameInk.isNull() || fieldInk.isNull()) << name->text().toStdString();
            EXPECT_LE(std::abs(nameInk.bottom() - fieldInk.bottom()), 1) << name->text().toStdString();
            EXPECT_GE(fieldInk.left() - field->geometry().left(), 7) << "the text starts clear of the border";
        }
    }
}

} // namespace
