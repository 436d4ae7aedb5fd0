/*
 * Describes a feedback form as a plain value, so the same form widget can serve both uses. The
 * defaults describe a new feedback, and the follow-up factory overrides only what differs from
 * them.
 */
#pragma once

#include "shared/net/repositories/feedback_repository.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace doro {

using net::FeedbackType;

enum class FeedbackFormMode { normal, followup };
enum class FeedbackFormSize { small, normal };

// What one feedback form is: a new feedback or a follow-up to an existing one.
struct CommonFeedbackSubmitConfig {
    FeedbackFormMode mode = FeedbackFormMode::normal;
    FeedbackFormSize size = FeedbackFormSize::small;
    double imageTileSize = 68;
    double imageRunSpacing = 8;
    bool desktopLayout = true;
    // This and followUpType stay empty for a new feedback; followUp() fills both together.
    std::optional<QString> parentFeedbackId;
    std::optional<FeedbackType> followUpType;

    // The panel's new-feedback form.
    static CommonFeedbackSubmitConfig newFeedback() { return {}; }
    static CommonFeedbackSubmitConfig followUp(const QString& parentFeedbackId, FeedbackType followUpType) {
        CommonFeedbackSubmitConfig c;
        c.mode = FeedbackFormMode::followup;
        c.size = FeedbackFormSize::normal;
        c.parentFeedbackId = parentFeedbackId;
        c.followUpType = followUpType;
        return c;
    }
};

}  // namespace doro

// Has to stand outside the namespace, and lets the type travel inside a QVariant.
Q_DECLARE_METATYPE(net::FeedbackType)
