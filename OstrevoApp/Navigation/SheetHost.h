#pragma once

#include "Navigation/PanelRegistry.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

// Shows the registered sheets over the window of an anchor view, each while its area asks for it.
class SheetHost : public QObject {
    Q_OBJECT

public:
    SheetHost(QList<PanelRegistry::Sheet> sheets, QWidget* anchor);

    // The open sheet of that name; null when it is not shown.
    QDialog* presented(const QString& name) const;

private:
    void refresh(qsizetype index);

    QList<PanelRegistry::Sheet> sheets_;
    QList<QPointer<QDialog>> open_;
    QWidget* anchor_;
};
