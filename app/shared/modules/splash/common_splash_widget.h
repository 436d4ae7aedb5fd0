#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/splash/common_splash_controller.h"

class QLabel;

namespace doro {

// The start-up artwork shown while the splash controller decides where to go; it has no controls. A
// navigate action replaces the whole route stack with its route.
class CommonSplashWidget : public BaseView<CommonSplashController> {
    Q_OBJECT
public:
    CommonSplashWidget(CommonSplashConfig config, QWidget* parent, CommonSplashServices services);

    static constexpr const char* kFooter = "© Doro. All rights reserved.";

protected:
    std::shared_ptr<CommonSplashController> createController() override;
    void initState() override;
    void retranslate() override;
    void showEvent(QShowEvent* event) override;

private:
    void showSlogan();
    // The flow starts once, after the first frame the page is shown in.
    void startAfterFirstFrame();

    CommonSplashConfig config_;
    CommonSplashServices services_;
    QLabel* slogan_ = nullptr;
    bool readyScheduled_ = false;
};

}  // namespace doro
