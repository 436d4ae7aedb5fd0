#pragma once

#include <QAbstractButton>
#include <QVariantMap>
#include <QWidget>

class QLabel;

namespace menudock {

// The on/off switch of the status header.
class TraySwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit TraySwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A widget row of the menu: a check entry that may keep the menu open ("persistentCheckbox") or a
// status header ("statusHeader": title in its tone and the switch described by "traySwitch:...",
// or the traffic line with the latency).
class TrayRow : public QWidget {
    Q_OBJECT
public:
    explicit TrayRow(QWidget* parent = nullptr);
    void apply(const QVariantMap& item);

    bool isChecked() const { return checked_; }
    bool closesMenu() const { return closesMenu_; }
    // An enabled check row.
    bool isClickable() const { return clickable_; }
    // The connection header's switch is shown.
    bool hasSwitch() const { return hasSwitch_; }
    // Title and value as one text.
    QString spokenText() const;
    TraySwitch* switchButton() const { return switch_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* valueLabel() const { return value_; }

signals:
    void clicked();
    void switchClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* check_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* value_ = nullptr;
    TraySwitch* switch_ = nullptr;
    bool clickable_ = false;
    bool hasSwitch_ = false;
    bool checked_ = false;
    bool closesMenu_ = false;
    bool hovered_ = false;
};

// The texts of a label that the app joined with U+001F.
QStringList labelParts(const QString& label);

}  // namespace menudock
