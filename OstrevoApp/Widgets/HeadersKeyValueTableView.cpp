#include "Widgets/HeadersKeyValueTableView.h"

#include "Widgets/LazyHeaderRows.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/WrappingText.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QColor primaryAt(const QWidget* widget, double opacity) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(opacity);
    return color;
}

void paintBackground(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
}

QFont monospaced(int pointSize, QFont::Weight weight = QFont::Normal) {
    QFont font = monospaceFont();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

// Paints its tint itself: a tinted Window colour in the palette would reach the row's fields, whose frames
// are drawn from that colour, so fields on tinted rows would lose their border.
class TintedRow : public QWidget {
public:
    TintedRow(const QColor& tint, QWidget* parent) : QWidget(parent), tint_(tint) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tint_); }

private:
    QColor tint_;
};

constexpr int sidePadding = 16;
constexpr int columnGap = 12;

// The widest header name of the table a row lies in, so every row's name column is as wide and a name that
// has room stays on one line. One scan serves every row resized in the same event-loop turn.
int widestNameIn(QWidget* row) {
    static const char* const cacheKey = "widestHeaderName";
    QWidget* table = row;
    while (table->parentWidget() && !qobject_cast<QScrollArea*>(table)) {
        table = table->parentWidget();
    }
    if (const QVariant cached = table->property(cacheKey); cached.isValid()) {
        return cached.toInt();
    }
    int widest = 0;
    for (const QLabel* name : table->findChildren<QLabel*>(QStringLiteral("headerName"))) {
        widest = std::max(widest, name->fontMetrics().horizontalAdvance(name->text()) + 2);
    }
    table->setProperty(cacheKey, widest);
    QTimer::singleShot(0, table, [table] { table->setProperty(cacheKey, QVariant()); });
    return widest;
}

// Keeps a row's name column at its full width where the row has room and narrows it to a third of a narrow
// row, so a value such as a host and port still fits on one line beside it; a longer name takes up to half
// the row rather than breaking in two.
class KeyColumnFollower : public QObject {
public:
    KeyColumnFollower(QWidget* row, QWidget* name) : QObject(row), name_(name) {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const int width = static_cast<QWidget*>(watched)->width() - 2 * sidePadding - columnGap;
            name_->setFixedWidth(HeadersKeyValueTableView::keyColumnWidth(width, widestNameIn(name_)));
        }
        return false;
    }

private:
    QWidget* name_;
};

// An editable value that cannot show whole beside the name column (a date in a narrow pane) goes under its
// name at the row's full width; where it fits, the name stays level with it.
class StackWhenCut : public QObject {
public:
    StackWhenCut(QWidget* row, QBoxLayout* layout, QWidget* name, QLineEdit* field)
        : QObject(row), row_(row), layout_(layout), name_(name), field_(field) {
        row->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this] { follow(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            follow();
        }
        return false;
    }

private:
    void follow() {
        const QFontMetrics metrics = field_->fontMetrics();
        // What the field adds around its text: its size hint is 17 'x' wide plus those.
        const int around = field_->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
        const int needed = metrics.horizontalAdvance(field_->text()) + around;
        // The name column's width for this row's width, as its follower sets it (maybe after this).
        const int room = row_->width() - 2 * sidePadding - columnGap;
        const int beside = room - HeadersKeyValueTableView::keyColumnWidth(room, widestNameIn(name_));
        const auto direction = needed > beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (layout_->direction() != direction) {
            layout_->setDirection(direction);
            layout_->setSpacing(direction == QBoxLayout::TopToBottom ? 4 : columnGap);
        }
    }

    QWidget* row_;
    QBoxLayout* layout_;
    QWidget* name_;
    QLineEdit* field_;
};

} // namespace

int HeadersKeyValueTableView::keyColumnWidth(int room, int widestName) {
    const int third = std::clamp(room / 3, 72, 200);
    return widestName > third ? std::max(third, std::min({widestName, 200, room / 2})) : third;
}

HeadersKeyValueTableView::HeadersKeyValueTableView(const Pairs& pairs, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("HeadersKeyValueTableView"));
    QVBoxLayout* column = contentColumn(this);
    QWidget* content = widget();
    column->addWidget(columnHeaderStrip(content));
    column->addWidget(divider(content));
    column->addWidget(new LazyHeaderRows(pairs, this, content));
    column->addStretch(1);
}

QVBoxLayout* HeadersKeyValueTableView::contentColumn(QScrollArea* area) {
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(area);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    area->setWidget(content);
    return column;
}

QWidget* HeadersKeyValueTableView::columnHeaderStrip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("headerColumnStrip"));
    paintBackground(strip, primaryAt(parent, 0.06));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(sidePadding, 10, sidePadding, 10);
    layout->setSpacing(columnGap);
    QFont font = strip->font();
    font.setPointSize(11);
    font.setWeight(QFont::DemiBold);
    for (const QString& title : {QStringLiteral("Key"), QStringLiteral("Value")}) {
        auto* label = new QLabel(title, strip);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
        if (title == QLatin1String("Key")) {
            label->setFixedWidth(200);
            new KeyColumnFollower(strip, label);
            layout->addWidget(label, 0, Qt::AlignTop);
        } else {
            layout->addWidget(label, 1, Qt::AlignTop);
        }
    }
    return strip;
}

WrappingText* HeadersKeyValueTableView::valueLabel(const QString& value, QWidget* parent) {
    auto* text = new WrappingText(parent);
    text->setObjectName(QStringLiteral("headerValue"));
    text->setFont(monospaced(12));
    QPalette pal = text->palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::PlaceholderText));
    text->setPalette(pal);
    text->setContent(value);
    return text;
}

QWidget* HeadersKeyValueTableView::row(const QString& name, QWidget* value, int position, bool selectableName,
                                       QWidget* parent) {
    QWidget* row = position % 2 == 1 ? new TintedRow(primaryAt(parent, 0.03), parent) : new QWidget(parent);
    row->setObjectName(QStringLiteral("headerRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(sidePadding, 8, sidePadding, 8);
    layout->setSpacing(columnGap);
    auto* nameLabel = new QLabel(name, row);
    nameLabel->setObjectName(QStringLiteral("headerName"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setFont(monospaced(12, QFont::Medium));
    nameLabel->setFixedWidth(200);
    new KeyColumnFollower(row, nameLabel);
    nameLabel->setWordWrap(true);
    if (selectableName) {
        nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    value->setParent(row);
    if (auto* field = qobject_cast<QLineEdit*>(value)) {
        // The name's first line sits level with the field's text, not with the field's top border; the
        // column stays top-aligned so that a long name wraps downwards.
        const int fieldHeight = field->sizeHint().height();
        const int inset = (fieldHeight - QFontMetrics(field->font()).height() + 1) / 2 -
                          (QFontMetrics(nameLabel->font()).height() - QFontMetrics(field->font()).height()) / 2;
        nameLabel->setContentsMargins(0, std::max(inset, 0), 0, 0);
        new StackWhenCut(row, layout, nameLabel, field);
    }
    layout->addWidget(nameLabel, 0, Qt::AlignTop);
    layout->addWidget(value, 1, Qt::AlignTop);
    return row;
}

QWidget* HeadersKeyValueTableView::divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}
