#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace doro {

// The pieces the MFA verification and setup screens share.

// Page title, description and caption-size danger text, plain text.
QLabel* mfaTitleLabel(const QString& text, QWidget* parent);
QLabel* mfaBodyLabel(const QString& text, QWidget* parent);
QLabel* mfaErrorLabel(const QString& id, QWidget* parent);

// One tab of an MFA tab row: its title in the brand colour with a 2-high bar when selected.
class MfaTab : public QAbstractButton {
    Q_OBJECT
public:
    MfaTab(const QString& title, bool selected, QWidget* parent = nullptr);
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
};

// The row of method tabs, 32 high, 14 between tabs.
class MfaTabRow : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        QString title;
        QString id;  // no automation id when empty
    };
    MfaTabRow(const QList<Tab>& tabs, int selected, std::function<void(int)> onTap, QWidget* parent = nullptr);
    QList<MfaTab*> tabs() const { return tabs_; }

private:
    QList<MfaTab*> tabs_;
};

// A scrolling body aligned to the top centre and limited to `maxWidth`; `content` goes in its
// column.
class MfaScrollBody : public QWidget {
    Q_OBJECT
public:
    MfaScrollBody(double maxWidth, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

// The resend link of a code step: "resendShort" with the seconds in full-width brackets while
// counting with 60 or fewer left (auxiliary colour, inert); brand colour and tappable otherwise;
// a loading indicator while sending.
class MfaResendLink : public QWidget {
    Q_OBJECT
public:
    MfaResendLink(bool counting, int seconds, bool loading, std::function<void()> onTap, QWidget* parent = nullptr);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool counting_;
    bool loading_;
    QString text_;
    std::function<void()> onTap_;
};

// Deletes every item of `layout` (and its widgets).
void clearLayout(QVBoxLayout* layout);

}  // namespace doro
