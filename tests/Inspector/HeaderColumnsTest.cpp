#include "Inspector/Views/EditableHeaderField.h"
#include "Inspector/Views/EditableHeaderRows.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/WrappingText.h"

#include <QApplication>
#include <QLabel>

#include <memory>

#include <gtest/gtest.h>

namespace {

// A host and port is one token: a narrow pane gives it room beside the names instead of breaking it, and a
// wide one keeps the full name column.
TEST(HeaderColumns, AHostAndPortStaysOnOneLineInANarrowPane) {
    const HeadersKeyValueTableView::Pairs pairs = {{"Host", "127.0.0.1:8081"}, {"User-Agent", "Slack/1.0"}};
    struct Case {
        int width;
        int nameColumn;
    };
    for (const Case c : {Case{367, 0}, Case{460, 0}, Case{900, 200}}) {
        HeadersKeyValueTableView table(pairs);
        table.resize(c.width, 300);
        table.show();
        QApplication::processEvents();
        const QList<WrappingText*> values = table.findChildren<WrappingText*>(QStringLiteral("headerValue"));
        ASSERT_EQ(values.size(), 2);
        EXPECT_EQ(values[0]->shownLines(), QStringList{"127.0.0.1:8081"}) << "pane " << c.width;
        for (QLabel* name : table.findChildren<QLabel*>(QStringLiteral("headerName"))) {
            EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width())
                << name->text().toStdString() << " is cut in a pane of " << c.width;
            if (c.nameColumn) {
                EXPECT_EQ(name->width(), c.nameColumn);
            }
        }
    }
}

// A name as long as "Proxy-Connection" stays on one line where the row has room for it beside its value (the
// response pane of a 1024 x 700 window and of a 1600 x 1000 one), in the read-only table and in the editable
// rows; every row's name column keeps the one width, so the values still line up.
TEST(HeaderColumns, ALongNameStaysOnOneLineWhereTheRowHasRoom) {
    const QList<QPair<QString, QString>> pairs = {{"Date", "Mon, 14 Dec 2026 17:08:43 GMT"},
                                                  {"Proxy-Connection", "keep-alive"},
                                                  {"Content-Type", "application/json"}};
    struct Case {
        int width;
        bool editable;
    };
    for (const Case c :
         {Case{360, false}, Case{420, false}, Case{640, false}, Case{360, true}, Case{640, true}}) {
        std::unique_ptr<QWidget> view;
        if (c.editable) {
            auto rows = std::make_unique<EditableHeaderRows>();
            rows->showRows(pairs);
            view = std::move(rows);
        } else {
            view = std::make_unique<HeadersKeyValueTableView>(pairs);
        }
        view->resize(c.width, 400);
        view->show();
        QApplication::processEvents();
        const QList<QLabel*> names = view->findChildren<QLabel*>(QStringLiteral("headerName"));
        ASSERT_EQ(names.size(), pairs.size());
        for (QLabel* name : names) {
            EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width())
                << name->text().toStdString() << " breaks in a pane of " << c.width;
            EXPECT_EQ(name->width(), names.first()->width()) << "the name column is ragged";
        }
    }
}

// An editable value too wide to show whole beside the names (a date in the response pane of a 1024 x 700
// window) goes under its name at the row's full width; where it fits, it stays level with its name.
TEST(HeaderColumns, AnEditableValueThatCannotShowWholeBesideItsNameGoesUnderIt) {
    const QList<QPair<QString, QString>> pairs = {{"Date", "Mon, 14 Dec 2026 17:08:43 GMT"},
                                                  {"Content-Type", "application/json"}};
    for (const int width : {367, 640}) {
        EditableHeaderRows rows;
        rows.showRows(pairs);
        rows.resize(width, 400);
        rows.show();
        QApplication::processEvents();
        const QList<EditableHeaderField*> fields = rows.findChildren<EditableHeaderField*>();
        const QList<QLabel*> names = rows.findChildren<QLabel*>(QStringLiteral("headerName"));
        ASSERT_EQ(fields.size(), 2);
        ASSERT_EQ(names.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString text = fields[i]->text();
            EXPECT_GE(fields[i]->width(), fields[i]->fontMetrics().horizontalAdvance(text))
                << text.toStdString() << " is cut in a pane of " << width;
        }
        const bool dateUnder = fields[0]->y() >= names[0]->geometry().bottom();
        EXPECT_EQ(dateUnder, width == 367) << "pane " << width;
        EXPECT_LT(fields[1]->y(), names[1]->geometry().bottom()) << "a value that fits stays beside its name";
    }
}

// A value wider than its field shows its start, as it reads, when the row is made and when the value changes.
TEST(HeaderValueField, AValueWiderThanTheFieldShowsItsStart) {
    const QString date = QStringLiteral("Mon, 14 Dec 2026 17:08:43 GMT");
    const QString later = QStringLiteral("Tue, 15 Dec 2026 09:00:00 GMT");
    for (const bool changed : {false, true}) {
        EditableHeaderField field(date);
        field.resize(field.fontMetrics().horizontalAdvance(date) / 2, field.sizeHint().height());
        field.show();
        QApplication::processEvents();
        if (changed) {
            field.showValue(later);
            QApplication::processEvents();
        }
        EXPECT_EQ(field.cursorPosition(), 0) << (changed ? "changed" : "made");
        EXPECT_LT(field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), field.width() / 4)
            << "the field is scrolled to its end";
    }
}

} // namespace
