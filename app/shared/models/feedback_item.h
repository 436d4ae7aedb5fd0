#pragma once

#include <QList>
#include <QString>

#include <optional>

// A file attached to a feedback or a reply; `exists` is false once the manager dropped its content.
struct FeedbackFile {
    QString id;
    QString name;
    bool exists = false;

    bool operator==(const FeedbackFile&) const = default;
};

// The log window uploaded with a feedback or a reply.
struct FeedbackLogInfo {
    QString startTime;
    QString endTime;
    bool expired = false;

    bool operator==(const FeedbackLogInfo&) const = default;
};

// One answer in a feedback's thread, from an administrator or a follow-up of the user.
struct FeedbackReply {
    QString createdAt;
    QString content;
    QList<FeedbackFile> files;
    // None when the reply came without logs.
    std::optional<FeedbackLogInfo> logInfo;
    bool fromAdmin = false;

    bool operator==(const FeedbackReply&) const = default;
};

// A feedback as the account's list shows it. `type` is the manager's type code.
struct FeedbackSummary {
    QString id;
    QString createdAt;
    qint64 type = 0;
    QString content;
    bool replied = false;

    bool operator==(const FeedbackSummary&) const = default;
};

// One feedback with its files and replies, in the manager's order.
struct FeedbackItem {
    QString id;
    QString createdAt;
    qint64 type = 0;
    QString content;
    QList<FeedbackFile> files;
    // None when the feedback came without logs.
    std::optional<FeedbackLogInfo> logInfo;
    QList<FeedbackReply> replies;
    bool replied = false;

    bool operator==(const FeedbackItem&) const = default;
};
