#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/feedback/common_feedback_submit_controller.h"
#include "shared/modules/feedback/feedback_services.h"

#include "kit/subscription.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace doro {

class AppImageUploader;

// The number of user-perceived characters (grapheme clusters) of `text`.
int feedbackGraphemeCount(const QString& text);
// `text` cut to at most `max` grapheme clusters.
QString feedbackGraphemeLeft(const QString& text, int max);

// One feedback form over its controller: a new feedback or a follow-up.
class CommonFeedbackSubmitWidget : public BaseView<CommonFeedbackSubmitController> {
    Q_OBJECT
public:
    CommonFeedbackSubmitWidget(CommonFeedbackSubmitConfig config, FeedbackServices services, QWidget* parent = nullptr);
    ~CommonFeedbackSubmitWidget() override;

    // The description field's height for its text (or hint) at `width`, within 120..240.
    int descriptionHeightFor(int width) const;

    QCoro::Task<> pickImages();
    QCoro::Task<> openLogConfig();
    QCoro::Task<> runSubmit();
    QCoro::Task<> openPreview(int index);

protected:
    std::shared_ptr<CommonFeedbackSubmitController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Moves the focus off the description and lets the input method close; false when the view
    // went meanwhile.
    QCoro::Task<bool> parkFocus();
    void build();
    // The form's sections; each adds its widgets under `body` (the first two into the column).
    void buildTypeSection(QWidget* body);
    void buildDescriptionSection(QWidget* body, bool followup);
    QWidget* buildScreenshotSection(QWidget* body);
    QWidget* buildLogSection(QWidget* body);
    void updateDescriptionHeight();
    void updateTypes();
    void updateLog();

    CommonFeedbackSubmitConfig config_;
    FeedbackServices services_;
    kit::Subscriptions subs_;
    QWidget* parking_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QList<QPair<FeedbackType, QPushButton*>> typeButtons_;
    QLabel* counter_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* screenshotCount_ = nullptr;
    QLabel* screenshotDesc_ = nullptr;
    AppImageUploader* uploader_ = nullptr;
    QWidget* logSection_ = nullptr;
    QAbstractButton* logSwitch_ = nullptr;
    QWidget* logReadoutRow_ = nullptr;
    QLabel* logReadout_ = nullptr;
    // The submit button, an app button remade when its loading state or text changes.
    void placeSubmit(bool loading);
    QVBoxLayout* submitSlot_ = nullptr;
    QWidget* submit_ = nullptr;
    bool submitLoading_ = false;
    QString submitText_;
    bool syncing_ = false;
};

}  // namespace doro
