/*
 * Turns a loosely typed form description into typed areas, fields and options for display.
 * parseFormAreas takes either a flat list of fields or a map of area maps, and sends each field
 * list through fieldsFromList to fieldFromMap, which reads the choices with parseFormOptionItems
 * and looks up the current value. parseFormFields flattens the visible areas of that result.
 * Missing or badly shaped input leads to defaults, empty results or the demo form rather than an
 * error. Many settings have several possible sources, and there the order of the lookups decides
 * which one wins.
 */
#include "vexa_components/components/m_form/variant.h"

#include "kit/ordered_map.h"
#include "vexa_components/vexa/core/values.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vexa {

namespace {

bool isOrdered(const QVariant& v) { return v.metaType() == QMetaType::fromType<kit::OrderedMap>(); }
bool anyMap(const QVariant& v) { return isOrdered(v) || isMap(v); }

// Keys are tried in priority order and the first value that is not none wins. With none present
// the result is an invalid QVariant, so callers that must keep a default test it with isNone.
QVariant firstPresent(const QVariantMap& m, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        const QVariant v = m.value(QString::fromLatin1(k));
        if (!isNone(v)) return v;
    }
    return {};
}

std::optional<QString> textIfPresent(const QVariant& v) {
    if (isNone(v)) return std::nullopt;
    return textOf(v);
}

// Only a real boolean counts here: the text "true" or the number 1 leaves a flag such as required
// off, unlike formParseBool, which also takes the text.
bool isTrue(const QVariant& v) { return v.typeId() == QMetaType::Bool && v.toBool(); }
bool isFalse(const QVariant& v) { return v.typeId() == QMetaType::Bool && !v.toBool(); }

// Finds a quoted key followed by a double-quoted string without parsing the JSON. A bare number
// does not match, so "value": 1 gives nullopt.
std::optional<QString> jsonLikeStringValue(const QString& text, const QString& key) {
    const QRegularExpression re(QStringLiteral("\"") + QRegularExpression::escape(key) +
                                QStringLiteral("\"\\s*:\\s*\"([^\"]*)\""));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

// Labels match as well as values, so a field that already holds a label is found too; the first
// match in list order wins.
std::optional<QString> optionLabelForValue(const QList<MFormOptionData>& options, const QString& text) {
    for (const auto& o : options)
        if (o.value == text || o.label == text) return o.label;
    return std::nullopt;
}

MFormFieldData fieldFromMap(const QVariantMap& m, const QVariantMap& initialValues) {
    MFormFieldData f;
    const QVariantMap fieldProps = formMapOf(m.value(QStringLiteral("fieldProps")));
    const QVariantMap itemProps = formMapOf(m.value(QStringLiteral("formItemProps")));
    f.name = textOf(firstPresent(m, {"name", "key"}));
    const QVariant label = firstPresent(m, {"label", "title", "name"});
    if (!isNone(label)) f.label = textOf(label);
    const QVariant type = m.value(QStringLiteral("type"));
    if (!isNone(type)) f.type = textOf(type);
    f.placeholder = textIfPresent(m.value(QStringLiteral("placeholder")));
    f.required = isTrue(m.value(QStringLiteral("required")));
    f.disabled = isTrue(m.value(QStringLiteral("disabled")));
    // An absent isRender leaves the field visible, because isFalse needs an actual boolean false.
    f.hidden = isTrue(m.value(QStringLiteral("hidden"))) || isFalse(m.value(QStringLiteral("isRender"))) ||
               isTrue(itemProps.value(QStringLiteral("hidden")));
    f.fullRow = isTrue(m.value(QStringLiteral("isOneRow"))) || isTrue(m.value(QStringLiteral("fullRow")));
    f.colSpan = formParseInt(m.value(QStringLiteral("colSpan")));
    if (!f.colSpan) f.colSpan = formParseInt(m.value(QStringLiteral("span")));
    if (anyMap(m.value(QStringLiteral("__previewStyle"))))
        f.previewStyle = formMapOf(m.value(QStringLiteral("__previewStyle")));
    // A valueEnum that is present replaces options completely, even if it yields no choices; the
    // two are not merged.
    const QVariant enumOrOptions = isNone(m.value(QStringLiteral("valueEnum"))) ? m.value(QStringLiteral("options"))
                                                                                : m.value(QStringLiteral("valueEnum"));
    const QList<MFormOptionData> options = parseFormOptionItems(enumOrOptions);
    for (const auto& o : options) f.options.append(o.label);

    // The current value comes from fieldProps first, then the form's initial values under this
    // field's name, then formItemProps.initialValue, then the field's own value. The second lookup
    // needs f.name, so the name must be set before this point.
    QVariant value = fieldProps.value(QStringLiteral("value"));
    if (isNone(value)) value = initialValues.value(f.name);
    if (isNone(value)) value = itemProps.value(QStringLiteral("initialValue"));
    if (isNone(value)) value = m.value(QStringLiteral("value"));

    // A title field shows its heading text, not a value. For the choice types below, a stored
    // value is replaced with its label: value 1 with option {1, On} displays On, and a value
    // without a matching option is shown as it is.
    QVariant shown = f.type == QLatin1String("title") ? firstPresent(m, {"title", "label", "name"}) : value;
    if (!isNone(shown) && !textOf(shown).isEmpty()) {
        QString text = textOf(shown);
        static const QStringList usesLabel{QStringLiteral("select"), QStringLiteral("radio"),
                                           QStringLiteral("autoComplete"), QStringLiteral("selectAutoMode")};
        if (usesLabel.contains(f.type))
            if (const auto l = optionLabelForValue(options, text)) text = *l;
        f.displayValue = text;
    }
    QVariant extra;
    for (const QVariant& v : {m.value(QStringLiteral("extra")), itemProps.value(QStringLiteral("extra")),
                              fieldProps.value(QStringLiteral("extra")), m.value(QStringLiteral("help")),
                              itemProps.value(QStringLiteral("help"))}) {
        if (!isNone(v)) {
            extra = v;
            break;
        }
    }
    f.extra = textIfPresent(extra);
    f.tooltip = m.value(QStringLiteral("tooltip"));
    f.htmlFor = textIfPresent(m.value(QStringLiteral("htmlFor")));
    f.layout = textIfPresent(itemProps.value(QStringLiteral("layout")));
    QVariant checked = fieldProps.value(QStringLiteral("checked"));
    if (isNone(checked)) checked = fieldProps.value(QStringLiteral("value"));
    if (isNone(checked)) checked = initialValues.value(f.name);
    f.checked = formParseBool(checked);
    // A single value is treated as a list of one. Each value becomes its option's label or stays
    // as text when no option matches, so values a and x with option {a, Alpha} give Alpha and x.
    if (f.type == QLatin1String("selectAutoMode")) {
        QVariantList values;
        if (isList(value)) values = value.toList();
        else if (!isNone(value)) values.append(value);
        for (const QVariant& v : values) {
            const QString t = textOf(v);
            if (t.isEmpty()) continue;
            f.selectedLabels.append(optionLabelForValue(options, t).value_or(t));
        }
    }
    return f;
}

QList<MFormFieldData> fieldsFromList(const QVariant& list, const QVariantMap& initialValues) {
    QList<MFormFieldData> out;
    if (!isList(list)) return out;
    for (const QVariant& e : list.toList())
        if (anyMap(e)) out.append(fieldFromMap(formMapOf(e), initialValues));
    return out;
}

}  // namespace

QList<QPair<QString, QVariant>> orderedEntries(const QVariant& value) {
    QList<QPair<QString, QVariant>> out;
    if (isOrdered(value)) {
        const auto map = value.value<kit::OrderedMap>();
        for (const QString& k : map.keys()) out.append({k, map.value(k)});
    } else if (isMap(value)) {
        const QVariantMap map = asJsonMap(value);
        for (auto it = map.begin(); it != map.end(); ++it) out.append({it.key(), it.value()});
    }
    return out;
}

QVariantMap formMapOf(const QVariant& value) {
    if (isOrdered(value)) {
        // Nested ordered maps stay as they are: only the description's areas need their order.
        QVariantMap out;
        const auto map = value.value<kit::OrderedMap>();
        for (const QString& k : map.keys()) out.insert(k, map.value(k));
        return out;
    }
    return asJsonMap(value);
}

// Numbers are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN and infinity are turned away
// first because converting them to int is undefined.
std::optional<int> formParseInt(const QVariant& v) {
    if (isNone(v)) return std::nullopt;
    if (isNumber(v)) {
        if (!std::isfinite(v.toDouble())) return std::nullopt;
        return static_cast<int>(std::trunc(v.toDouble()));
    }
    return integerOf(v);
}

// Elements that yield no number, even when read as text, are dropped, so the result can be shorter
// than the input. A lone number outside a list gives an empty gutter.
QList<double> formParseGutter(const QVariant& v) {
    QList<double> out;
    if (!isList(v)) return out;
    for (const QVariant& e : v.toList()) {
        if (isNumber(e)) out.append(e.toDouble());
        else if (const auto n = numberOf(QVariant(textOf(e)))) out.append(*n);
    }
    return out;
}

bool formParseBool(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return textOf(v) == QLatin1String("true");
}

// Accepts a list or a text holding JSON-like objects. In text, {"value":"1","label":"On"} gives 1
// and On, while {"text":"Off"} has no value and uses Off for both.
QList<MFormOptionData> parseFormOptionItems(const QVariant& value) {
    QList<MFormOptionData> out;
    if (isText(value)) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) return out;
        // The pattern matches only brace pairs with no braces inside, so an object that contains
        // another is not matched as a whole.
        static const QRegularExpression braces(QStringLiteral("\\{[^{}]*\\}"));
        auto it = braces.globalMatch(text);
        while (it.hasNext()) {
            const QString object = it.next().captured(0);
            const auto v = jsonLikeStringValue(object, QStringLiteral("value"));
            auto l = jsonLikeStringValue(object, QStringLiteral("label"));
            if (!l) l = jsonLikeStringValue(object, QStringLiteral("text"));
            const std::optional<QString> optionValue = v ? v : l;
            const std::optional<QString> optionLabel = l ? l : v;
            if (!optionValue || !optionLabel || optionValue->isEmpty() || optionLabel->isEmpty()) continue;
            out.append({*optionValue, *optionLabel});
        }
        return out;
    }
    if (!isList(value)) return out;
    for (const QVariant& e : value.toList()) {
        if (isText(e)) {
            out.append({e.toString(), e.toString()});
        } else if (anyMap(e)) {
            const QVariantMap m = formMapOf(e);
            // Value and label search the same keys in different orders, so a map with just one of
            // them fills both. The checks below cover a key that is present but holds empty text.
            QString v = textOf(firstPresent(m, {"value", "label", "text"}));
            QString l = textOf(firstPresent(m, {"label", "text", "value"}));
            if (v.isEmpty() && l.isEmpty()) continue;
            if (v.isEmpty()) v = l;
            if (l.isEmpty()) l = v;
            out.append({v, l});
        } else {
            out.append({textOf(e), textOf(e)});
        }
    }
    return out;
}

// These fields bypass fieldFromMap, so options hold labels directly and displayValue is set by
// hand.
QList<MFormFieldData> formDemoFields() {
    auto field = [](const char* name, const char* label, const char* type) {
        MFormFieldData f;
        f.name = QString::fromUtf8(name);
        f.label = QString::fromUtf8(label);
        f.type = QString::fromUtf8(type);
        return f;
    };
    auto ph = [](MFormFieldData f, const char* p) {
        f.placeholder = QString::fromUtf8(p);
        return f;
    };
    QList<MFormFieldData> out;
    MFormFieldData name = ph(field("name", "名称", "input"), "请输入名称");
    name.required = true;
    out.append(name);
    MFormFieldData status = ph(field("status", "状态", "select"), "请选择状态");
    status.options = {QString::fromUtf8("启用"), QString::fromUtf8("停用")};
    out.append(status);
    out.append(ph(field("password", "密码", "password"), "请输入密码"));
    MFormFieldData desc = ph(field("desc", "描述", "textarea"), "请输入描述");
    desc.fullRow = true;
    out.append(desc);
    out.append(ph(field("count", "数量", "inputNumber"), "请输入数量"));
    MFormFieldData kind = field("kind", "类型", "radio");
    kind.options = {QStringLiteral("A"), QStringLiteral("B")};
    out.append(kind);
    out.append(field("enabled", "启用", "switch"));
    out.append(field("date", "日期", "datePicker"));
    MFormFieldData range = field("range", "日期范围", "rangePicker");
    range.fullRow = true;
    out.append(range);
    MFormFieldData keyword = field("keyword", "自动完成", "autoComplete");
    keyword.options = {QStringLiteral("foo"), QStringLiteral("bar")};
    out.append(keyword);
    MFormFieldData readonly = field("readonly", "只读文本", "text");
    readonly.displayValue = QString::fromUtf8("示例内容");
    out.append(readonly);
    MFormFieldData title = field("sectionTitle", "分区标题", "title");
    title.fullRow = true;
    title.displayValue = QString::fromUtf8("基础信息");
    out.append(title);
    MFormFieldData tags = field("tags", "多选（自动模式）", "selectAutoMode");
    tags.options = {QStringLiteral("Tag 1"), QStringLiteral("Tag 2")};
    out.append(tags);
    return out;
}

QList<MFormAreaData> parseFormAreas(const QVariant& description, const QVariantMap& initialValues,
                                    const QVariant& columns, const QVariant& gutter) {
    // A list forms one area and returns at once, so an empty list gives an area with no fields and
    // not the demo form.
    if (isList(description)) {
        MFormAreaData area;
        area.fields = fieldsFromList(description, initialValues);
        area.columns = formParseInt(columns);
        area.gutter = formParseGutter(gutter);
        return {area};
    }
    QList<MFormAreaData> areas;
    for (const auto& [key, value] : orderedEntries(description)) {
        if (!anyMap(value)) continue;
        const QVariantMap m = formMapOf(value);
        MFormAreaData area;
        area.fields = fieldsFromList(m.value(QStringLiteral("formItem")), initialValues);
        // Area settings win over the shared arguments. A gutter list replaces the shared one even
        // when it is empty, while a gutter that is not a list is ignored.
        area.columns = formParseInt(m.value(QStringLiteral("columns")));
        if (!area.columns) area.columns = formParseInt(columns);
        area.gutter = isList(m.value(QStringLiteral("gutter"))) ? formParseGutter(m.value(QStringLiteral("gutter")))
                                                                : formParseGutter(gutter);
        area.hidden = isTrue(m.value(QStringLiteral("hidden")));
        area.order = formParseInt(m.value(QStringLiteral("order"))).value_or(0);
        if (anyMap(m.value(QStringLiteral("style")))) area.style = formMapOf(m.value(QStringLiteral("style")));
        areas.append(area);
    }
    // Areas without an order count as 0, so orders 2, none and -1 come out as -1, none, 2. The
    // stable sort keeps equal ones as orderedEntries gave them.
    std::stable_sort(areas.begin(), areas.end(),
                     [](const MFormAreaData& a, const MFormAreaData& b) { return a.order < b.order; });
    // Hidden areas still count here, so a description with only hidden areas does not bring up the
    // demo form.
    if (!areas.isEmpty()) return areas;
    MFormAreaData demo;
    demo.fields = formDemoFields();
    demo.columns = formParseInt(columns);
    demo.gutter = formParseGutter(gutter);
    return {demo};
}

// Hidden fields inside visible areas stay in the result with their flag set, so callers must check
// it. When every area is hidden the list is empty.
QList<MFormFieldData> parseFormFields(const QVariant& description, const QVariantMap& initialValues) {
    QList<MFormFieldData> out;
    for (const MFormAreaData& a : parseFormAreas(description, initialValues))
        if (!a.hidden) out.append(a.fields);
    return out;
}

}  // namespace vexa
