#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace doro {

// Which other methods the row offers: the icons shown, the rest behind the more icon.
struct LoginOtherMethodsSlice {
    QStringList shown;
    QStringList rest;
    int iconSize = 48;
    // Runs a method ("phone", "email", "account", "google", "apple", ...); it outlives the row.
    std::function<void(const QString&)> onMethod;
};

// "or" over a centred row of method icons, and the list of the other methods as a dialog on a
// wide window or a bottom sheet otherwise.
class LoginOtherMethods final : public QWidget {
    Q_OBJECT
public:
    explicit LoginOtherMethods(LoginOtherMethodsSlice slice, QWidget* parent = nullptr);

    void showMoreLoginMethods();

private:
    QWidget* makeMethodIcon(const QString& method) const;
    QWidget* makeMoreIcon();

    LoginOtherMethodsSlice slice_;
};

}  // namespace doro
