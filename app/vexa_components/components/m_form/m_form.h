#pragma once

#include "vexa_components/components/m_form/variant.h"
#include "vexa_components/vexa/core/component_definition.h"
#include "vexa_components/vexa/core/theme_resolver.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

QT_FORWARD_DECLARE_CLASS(QVBoxLayout)

namespace kit {
class OverlayLayer;
}

namespace vexa {

class ElidedLabel;

// Everything a form preview is drawn from.
struct MFormModel {
    MFormVariantConfig variant;
    QList<MFormFieldData> fields;
    QList<MFormAreaData> areas;
    int defaultColumns = 1;
    QList<double> gutter;
    bool isEnterSubmit = true;
    QVariantMap theme;
    bool disabled = false;
    bool requiredMark = true;
};

// The form model of registry props: description "formItem" (else "data"), "formProps" with
// "initialValues", "disabled" and "requiredMark", "columns", "gutter" and "isEnterSubmit".
MFormModel parseFormModel(const QVariantMap& props, const VariantConfig& variant, const QVariantMap& theme);

// Grid arithmetic of one area.
int formEffectiveColumnCount(int columns, double width, double gap);
double formColumnWidth(double width, double gap, int count);
int formFieldColumnSpan(const MFormFieldData& field, int count);
// "100%"/"full" 1, "N%" N/100 in 0..1, else none.
std::optional<double> formWidthFactor(const QVariant& value);
// 401..500 medium, 501..600 semi-bold, above 600 bold, else normal.
int formFontWeight(const ThemeResolver& resolver, const QVariant& value);

// The select preview of a "select" or "selectAutoMode" field: a shell showing the choice (or
// tags) and a popup menu of the options in the overlay. The choice stays local.
class MFormSelectPreview : public QWidget {
    Q_OBJECT
public:
    MFormSelectPreview(MFormFieldData field, QVariantMap style, QVariantMap theme, bool disabled,
                       QWidget* parent = nullptr);
    ~MFormSelectPreview() override;

    bool menuEnabled() const;
    bool isMenuOpen() const { return menu_ != nullptr; }
    void openMenu();
    void closeMenu();
    // Chooses the option label, as a tap on its menu entry does.
    void selectOption(const QString& label);
    QWidget* menu() const { return menu_; }
    QList<QWidget*> menuEntries() const;
    // The popup's white surface in its host's coordinates (its shadow lies around it).
    QRect menuSurface() const;
    std::optional<QString> selectedValue() const { return selectedValue_; }
    QStringList selectedLabels() const { return selectedLabels_; }
    QStringList shownTags() const;
    QString shownText() const;
    QWidget* shell() const { return shell_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    // Takes the menu away; true when one was open.
    bool removeMenu();

    MFormFieldData field_;
    QVariantMap style_;
    QVariantMap theme_;
    bool disabled_;
    std::optional<QString> selectedValue_;
    QStringList selectedLabels_;
    QWidget* shell_ = nullptr;
    QPointer<QWidget> menu_;
    QPointer<QWidget> barrier_;
    QPointer<kit::OverlayLayer> layer_;
};

// A form preview: areas of fields on a grid of at most four columns, each a label and a control.
// Nothing typed or toggled is collected; only the select previews keep a local choice.
class MForm : public QWidget {
    Q_OBJECT
public:
    explicit MForm(MFormModel model, QWidget* parent = nullptr);

    const MFormModel& model() const { return model_; }
    // The areas shown, in order.
    QList<QWidget*> areaWidgets() const { return areas_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build(const VariantConfig& resolved);

    MFormModel model_;
    VariantConfig resolved_;
    bool built_ = false;
    QVBoxLayout* column_ = nullptr;
    QList<QWidget*> areas_;
    QColor background_;
};

}  // namespace vexa
