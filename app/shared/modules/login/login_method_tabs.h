#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace doro {

// What the tabs section shows: the main tab keys, the selected one and the code/password switch.
struct LoginMethodTabsSlice {
    QStringList tabs;
    int activeIndex = 0;
    // "Password" or "Code" when the tab offers both ways, else none.
    std::optional<QString> switchText;
    std::function<void(int)> onTabChanged;
    std::function<void()> onSwitch;
};

// The e-mail/phone tabs of the sign-in form with the code/password switch at their right end.
class LoginMethodTabs final : public QWidget {
    Q_OBJECT
public:
    explicit LoginMethodTabs(LoginMethodTabsSlice slice, QWidget* parent = nullptr);
};

}  // namespace doro
