#pragma once

#include "vexa_components/components/m_button/variant.h"
#include "vexa_components/vexa/core/component_definition.h"
#include "vexa_components/vexa/core/theme_resolver.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexa {

class MButtonItem;

struct MButtonInputs {
    QList<MButtonDataItem> data;
    QVariant disabled;
    QVariant loading;
    std::function<void(int index)> onPressed;
    QVariantMap themeMap;
    std::optional<QString> forcedState;
};

// A set of 1 to 10 buttons sharing one variant, laid out as a row, a column or a wrapping flow.
class MButton : public QWidget {
    Q_OBJECT
public:
    MButton(MButtonVariantConfig variant, MButtonInputs inputs, QWidget* parent = nullptr);
    ~MButton() override;

    void setInputs(MButtonVariantConfig variant, MButtonInputs inputs);
    // The window width the responsive pass uses; none: the window's own width when shown.
    void setViewportWidth(std::optional<double> width);

    int count() const;
    MButtonItem* itemAt(int index) const;
    // The direction in use after the runtime fallback ("row", "column", ...).
    QString effectiveDirection() const { return geometry_.direction; }
    bool isShortOfRoom() const { return geometry_.shortOfRoom; }
    bool showsSpaceWarning() const;
    QRectF boxRect() const { return QRectF(0, 0, geometry_.boxWidth, geometry_.boxHeight); }
    const VariantConfig& resolvedVariant() const { return resolved_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    struct Geometry {
        double boxWidth = 0;
        double boxHeight = 0;
        QList<QRectF> rects;  // per button index, in set coordinates
        bool shortOfRoom = false;
        QString direction;
    };
    // The layout at an offered width (infinite: unbounded).
    Geometry computeGeometry(double width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void resolveFor(double width);
    void rebuildItems();
    void relayout();
    std::optional<double> windowWidth() const;
    // computeGeometry() remembered per width until the set or a button changes: layouts ask for
    // the same widths many times in one pass.
    const Geometry& geometryAt(double width) const;

    MButtonVariantConfig variant_;
    MButtonInputs inputs_;
    std::optional<double> viewportWidth_;
    std::shared_ptr<ThemeResolver> resolver_;
    VariantConfig resolved_;
    QVariantMap resolvedJson_;
    QList<MButtonItem*> items_;
    QWidget* warning_ = nullptr;
    Geometry geometry_;
    mutable std::vector<std::pair<double, Geometry>> geometryCache_;
    bool inLayout_ = false;
};

}  // namespace vexa
