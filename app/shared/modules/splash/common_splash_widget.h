#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/splash/common_splash_controller.h"

class QLabel;

namespace kit {
class Translations;
}

namespace doro {

// The start-up artwork shown while the splash controller decides where to go; it has no controls. A
// navigate action replaces the whole route stack with its route. The slogan follows the app's
// language, or `translations` when the app's version service is absent.
class CommonSplashWidget : public BaseView<CommonSplashController> {
    Q_OBJECT
public:
    CommonSplashWidget(CommonSplashConfig config, QWidget* parent, CommonSplashServices services,
                       kit::Translations& translations);

    static constexpr const char* kFooter = "© Doro. All rights reserved.";

protected:
    std::shared_ptr<CommonSplashController> createController() override;
    void initState() override;
    void retranslate() override;
    void showEvent(QShowEvent* event) override;

private:
    bool appIsChinese() const;
    void showSlogan();
    // The flow starts once, after the first frame the page is shown in.
    void startAfterFirstFrame();

    CommonSplashConfig config_;
    CommonSplashServices services_;
    kit::Translations& translations_;
    QLabel* slogan_ = nullptr;
    bool readyScheduled_ = false;
};

}  // namespace doro
