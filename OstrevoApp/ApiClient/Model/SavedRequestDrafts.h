#pragma once

#include "ApiClient/Model/PostmanRequestDraft.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class PostmanTabState;

// The changes the workspace makes to its list of saved requests, as plain functions over the list.
class SavedRequestDrafts {
public:
    // What an empty store is seeded with, dated back from now (seconds since 2001).
    static QList<PostmanRequestDraft> samples(double nowSeconds);
    // The tab as a saved request under id (a new id when none); its folder is the URL's host as written.
    static PostmanRequestDraft fromTab(const PostmanTabState& tab, const std::optional<QUuid>& id);
    // Replaces the draft with the same id, or puts it first.
    static void upsert(QList<PostmanRequestDraft>& list, const PostmanRequestDraft& draft);
    // Each incoming draft replaces the one with its id, else the one with its fingerprint, else is appended.
    static void merge(QList<PostmanRequestDraft>& list, const QList<PostmanRequestDraft>& incoming);
    // In the drafts of the folder key, enabled token header rows that hold literal (or "Bearer " + literal)
    // take placeholder instead; true when some row changed.
    static bool replaceTokenHeaders(QList<PostmanRequestDraft>& list, const QString& key,
                                    const QString& literal, const QString& placeholder);
};
