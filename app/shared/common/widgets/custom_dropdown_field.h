#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

namespace kit {
class Timer;
}

namespace vexa {
class MDropdownField;
struct MDropdownFieldConfig;
struct MDropdownOption;
}  // namespace vexa

namespace doro {

// One menu entry of a typed dropdown: its value, the row's content (made anew for each menu;
// none: the label as text) and whether it may be chosen.
template <class T>
struct DropdownMenuItem {
    T value;
    std::function<QWidget*()> child;
    bool enabled = true;
};

// Values that serialise (protocol messages) hash and compare by their contents; others by
// qHash and ==.
template <class T>
size_t dropdownValueHash(const T& value) {
    if constexpr (requires { value.SerializeAsString(); })
        return qHash(QByteArray::fromStdString(value.SerializeAsString()));
    else return qHash(value);
}

template <class T>
bool dropdownValuesEqual(const T& a, const T& b) {
    if constexpr (requires { a.SerializeAsString(); }) return a.SerializeAsString() == b.SerializeAsString();
    else return a == b;
}

// "<hash>_<true|false>" per item, joined with "|"; empty for no items.
QString dropdownItemsSignature(const QList<std::pair<size_t, bool>>& parts);

// The circle at the end of a menu row, in the row's mark colour, with a dot while its item is the
// chosen one; a change of colour or dot runs over 120 ms on the clock in force.
class DropdownSelectionMark : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 120;
    struct State {
        QColor color;
        bool selected = false;
    };

    DropdownSelectionMark(State from, State to, QWidget* parent = nullptr);
    QColor shownColor() const;
    // 0 (no dot) to 1 (the full 9 px dot).
    double dotScale() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    State from_, to_;
    qint64 startMs_;
    double progress_ = 0.0;
    kit::Timer* timer_ = nullptr;
};

// The untyped part of the app's select field: the design system's dropdown field with the app's
// look, options kept until the items' signature or the value changes, and an open menu closed and
// reopened 40 ms later when its items change.
class CustomDropdownFieldCore : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kReopenDelayMs = 40;

    struct Row {
        QString label;
        bool enabled = true;
        std::function<QWidget*()> child;
    };
    struct Settings {
        QString title;
        QString hintText;
        QString iconName;
        bool enabled = true;
        bool hasOnChanged = false;
        bool hintAsValue = false;
        std::function<void(bool open)> onMenuStateChange;
        // The chosen item's index, none for an unknown key.
        std::function<void(std::optional<int> index)> onChosen;
    };

    explicit CustomDropdownFieldCore(QWidget* parent = nullptr);
    ~CustomDropdownFieldCore() override;

    vexa::MDropdownField* field() const { return field_; }
    bool isMenuOpen() const { return menuOpen_; }
    const QString& itemsSignature() const { return signature_; }
    int selectedIndex() const { return selected_; }
    int optionCount() const { return rows_.size(); }
    // How often the options were built.
    int rebuildCount() const { return rebuilds_; }

protected:
    // `rows` is called only when the options are rebuilt; it answers the rows and sets the
    // index of the item equal to the value (-1 for none).
    void apply(Settings settings, const QString& signature, bool valueChanged, bool first,
               const std::function<QList<Row>(int& selected)>& rows);

private:
    vexa::MDropdownFieldConfig config() const;
    QWidget* buildRow(const vexa::MDropdownOption& option, bool selected) const;
    void onMenuState(bool open);
    void reopenAfterItemChange();

    Settings settings_;
    QString signature_;
    QList<Row> rows_;
    int selected_ = -1;
    int rebuilds_ = 0;
    bool menuOpen_ = false;
    vexa::MDropdownField* field_ = nullptr;
    // The mark each row of the open menu shows, by item index.
    mutable QHash<int, DropdownSelectionMark::State> shownMarks_;
    QPointer<QWidget> arrowDown_;
    QPointer<QWidget> arrowUp_;
};

// The app's select field for values of T.
template <class T>
class CustomDropdownMDropdownField : public CustomDropdownFieldCore {
public:
    struct Params {
        std::optional<T> value;
        QList<DropdownMenuItem<T>> items;
        QString title;
        QString hintText;
        QString iconName;
        std::function<void(bool open)> onMenuStateChange;
        std::function<void(const std::optional<T>&)> onChanged;
        std::function<QString(const T&)> labelBuilder;
        bool enabled = true;
        bool hintAsValue = false;
    };

    explicit CustomDropdownMDropdownField(Params params, QWidget* parent = nullptr) : CustomDropdownFieldCore(parent) {
        setParams(std::move(params), true);
    }

    // The parent's rebuild with new parameters.
    void setParams(Params params) { setParams(std::move(params), false); }
    const Params& params() const { return params_; }

private:
    void setParams(Params params, bool first);

    Params params_;
    QList<T> values_;
};

template <class T>
void CustomDropdownMDropdownField<T>::setParams(Params params, bool first) {
    QList<std::pair<size_t, bool>> parts;
    parts.reserve(params.items.size());
    for (const auto& item : params.items) parts.append({dropdownValueHash(item.value), item.enabled});
    const bool valueChanged = params.value.has_value() != params_.value.has_value() ||
                              (params.value && !dropdownValuesEqual(*params.value, *params_.value));
    params_ = std::move(params);
    Settings s;
    s.title = params_.title;
    s.hintText = params_.hintText;
    s.iconName = params_.iconName;
    s.enabled = params_.enabled;
    s.hasOnChanged = bool(params_.onChanged);
    s.hintAsValue = params_.hintAsValue;
    s.onMenuStateChange = params_.onMenuStateChange;
    s.onChosen = [this](std::optional<int> index) {
        if (!params_.onChanged) return;
        if (index && *index >= 0 && *index < values_.size()) params_.onChanged(values_[*index]);
        else params_.onChanged(std::nullopt);
    };
    apply(std::move(s), dropdownItemsSignature(parts), valueChanged, first, [this](int& selected) {
        QList<Row> rows;
        values_.clear();
        selected = -1;
        for (int i = 0; i < params_.items.size(); ++i) {
            const auto& item = params_.items[i];
            rows.append(
                {params_.labelBuilder ? params_.labelBuilder(item.value) : QString(), item.enabled, item.child});
            values_.append(item.value);
            if (params_.value && dropdownValuesEqual(*params_.value, item.value)) selected = i;
        }
        return rows;
    });
}

}  // namespace doro
