#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/passkey/common_passkey_list_controller.h"

#include <QVariantMap>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace doro {

// The list's look; the home page's passkey panel passes (true, true, 8.0).
struct CommonPasskeyListConfig {
    bool showHint = true;
    bool showAddButton = true;
    double spacing = 8.0;
};

// The account's passkeys with add and unbind. Shows only the unbind confirmation among dialogs.
class CommonPasskeyListWidget : public BaseView<CommonPasskeyListController> {
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<CommonPasskeyListController>()>;
    // `factory` makes the controller, over the user model and services of the caller.
    CommonPasskeyListWidget(CommonPasskeyListConfig config, Factory factory, QWidget* parent = nullptr);

protected:
    std::shared_ptr<CommonPasskeyListController> createController() override;
    void initState() override;
    void rebuild() override;

private:
    void handleShowDialog(const QVariant& payload);
    QWidget* buildItem(const QString& passkeyId, const QString& name, bool last);
    QWidget* buildAddButton();

    CommonPasskeyListConfig config_;
    Factory factory_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace doro
