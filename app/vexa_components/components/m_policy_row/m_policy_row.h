#pragma once

#include "vexa_components/vexa/core/component_definition.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {

struct MPolicyRowInputs {
    QString text = QStringLiteral("我已阅读并同意隐私政策");
    QStringList policyTexts{QStringLiteral("隐私政策")};
    bool checked = false;
    std::optional<QString> checkboxSemanticIdentifier;
    std::function<void(bool)> onChanged;
    std::function<void(int)> onPolicyTap;
    QVariantMap theme;
};

struct MPolicyRowLook {
    double gap = 3;
    double boxSide = 18;
    double fontSize = 14;
    QColor text{0xFF8C8C8Cu};
    QColor link{0xFF1677FFu};
    QColor icon{0xFF1677FFu};
};

// A policy name found in the sentence: [start, end) and its index in the policy list.
struct PolicyLinkMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    int index = 0;
    bool operator==(const PolicyLinkMatch&) const = default;
};

// How the sentence is laid out at a width.
struct PolicyRowLayout {
    double textWidth = 0;
    bool singleLine = false;
    double boxOffset = 0;
    double singleLineWidth = 0;
    // Scale of the one-line text (1 unless shrunk to fit).
    double scale = 1;
    int wrappedLines = 0;
};

// The agreement row: a check box and a sentence whose policy names are links. Short sentences
// stay on one line, shrunk by at most 18 %.
class MPolicyRow : public QWidget {
    Q_OBJECT
public:
    MPolicyRow(MPolicyRowVariantConfig variant, MPolicyRowInputs inputs, QWidget* parent = nullptr);

    // A rebuild by the caller; the shown state takes `checked` only when it changed.
    void setInputs(MPolicyRowVariantConfig variant, MPolicyRowInputs inputs);

    const MPolicyRowLook& look() const { return look_; }
    bool isChecked() const { return shownChecked_; }
    const QList<PolicyLinkMatch>& links() const { return links_; }
    PolicyRowLayout layoutAt(double width) const;
    QWidget* checkbox() const { return checkbox_; }
    // The link under a point of this widget, or -1.
    int linkAt(const QPointF& pos) const;
    // Where the middle of link `n` is drawn, for tests and automation.
    QPointF linkCenter(int n) const;
    void toggle();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void relayout();
    QFont textFont() const;
    double lineStep() const { return look_.fontSize * 1.35; }
    // The text's top-left and its size in this widget.
    QRectF textRect() const;

    MPolicyRowVariantConfig variant_;
    MPolicyRowInputs inputs_;
    MPolicyRowLook look_;
    bool shownChecked_ = false;
    QList<PolicyLinkMatch> links_;
    QWidget* checkbox_ = nullptr;
    PolicyRowLayout layout_;
};

// The links of `text`: each policy's first occurrence, by start, skipping those that overlap an
// earlier link.
QList<PolicyLinkMatch> policyLinkMatches(const QString& text, const QStringList& policyTexts);
// One line when the text fits one line; else, for a sentence without white space that wraps to at
// most two lines and needs at most 1/0.82 of the room on one line.
bool policySingleLine(double textWidth, int wrappedLines, bool hasWhiteSpace, double oneLineWidth);
// The box's downward shift: half the difference of the first line and the box, within -4..8.
double policyBoxOffset(double firstLineHeight, double boxSide);

}  // namespace vexa
