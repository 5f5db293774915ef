#include "TrafficList/Model/IncompleteRowRefresher.h"

#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Traffic/EntryReader.h"

#include <QTimer>

#include <algorithm>
#include <utility>

IncompleteRowRefresher::IncompleteRowRefresher(ProxyManager& proxy, Platform::Scheduler& scheduler,
                                               QObject* parent)
    : QObject(parent), proxy_(proxy), scheduler_(scheduler) {}

bool IncompleteRowRefresher::isIncomplete(const TrafficHead& entry) {
    return !entry.response && entry.request.method.trimmed().toUpper() != QLatin1String("CONNECT");
}

void IncompleteRowRefresher::refresh(const TrafficEntryList& entries) {
    latestEntries_ = entries;
    if (passScheduled_) {
        return; // the scheduled pass reads the newest list
    }
    passScheduled_ = true;
    QTimer::singleShot(delayMs, this, [this] { runPass(); });
}

void IncompleteRowRefresher::runPass() {
    // The list and the flag are taken here, on the main thread, before the pass goes to the background.
    passScheduled_ = false;
    // Taken, not kept: held until the next pass it would pin a whole superseded list in memory.
    TrafficEntryList entries = std::exchange(latestEntries_, {});
    if (entries.isEmpty()) {
        return;
    }
    ProxyManager* proxy = &proxy_;
    // Finding the waiting exchanges visits every row of a long list, so it runs in the background too.
    scheduler_.background(nullptr,
                          [proxy, entries = std::move(entries)] {
                              QStringList ids;
                              for (const TrafficRow& entry : entries) {
                                  if (isIncomplete(entry)) {
                                      ids.append(entry.id);
                                      if (ids.size() == batchLimit) {
                                          break;
                                      }
                                  }
                              }
                              QList<TrafficEntry> completed;
                              for (const QString& id : std::as_const(ids)) {
                                  std::optional<TrafficEntry> entry = EntryReader::readNow(id);
                                  if (entry && entry->response) {
                                      completed.append(std::move(*entry));
                                  }
                              }
                              if (completed.isEmpty()) {
                                  return; // nothing learnt: the cycle ends until the store changes
                              }
                              // The feed merges them into its list; the store's change then starts the next
                              // pass.
                              proxy->feed().applyReadEntries(std::move(completed));
                          },
                          {});
}

void IncompleteRowRefresher::applyReadEntries(const QList<TrafficEntry>& entries) {
    proxy_.feed().applyReadEntries(entries);
}
