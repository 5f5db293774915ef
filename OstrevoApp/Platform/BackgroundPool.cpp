#include "Platform/BackgroundPool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace Platform {

QThreadPool& backgroundPool() {
    // Never destroyed: workers may still be finishing while the process exits.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("background"));
        created->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        return created;
    }();
    return *pool;
}

QThreadPool& slicePool() {
    // Never destroyed, as the background pool.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("slices"));
        created->setMaxThreadCount(8);
        return created;
    }();
    return *pool;
}

} // namespace Platform
