/*
 * Keeps a table from widget to face and serves Qt's accessibility queries from it.
 * setAccessibleFace adds an entry, faceFactory makes a FaceInterface for widgets that have one,
 * and the handle's destructor removes it. The table has no lock, so all of this belongs on the GUI
 * thread.
 */
#include "kit/accessible_face.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace kit {

namespace {

QHash<const QObject*, AccessibleFace>& faces() {
    static QHash<const QObject*, AccessibleFace> table;
    return table;
}

class FaceInterface : public QAccessibleWidget {
public:
    FaceInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        // Only the name comes from the face; other texts, and the name of a face without a name
        // function, are the widget's own.
        if (t == QAccessible::Name) {
            const AccessibleFace* face = faceOf();
            if (face && face->name) return face->name();
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        const AccessibleFace* face = faceOf();
        // Put first among the actions, and left out while the widget is disabled.
        if (face && face->press && widget()->isEnabled()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        const AccessibleFace* face = faceOf();
        // Checked again, since the widget may have been disabled or lost its face after the
        // actions were listed.
        if (action == pressAction() && face && face->press && widget()->isEnabled()) {
            // Copied: the press may replace or destroy the widget.
            const std::function<void()> press = face->press;
            // Nothing of this object is used after the call, as it may be gone by then.
            press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    const AccessibleFace* faceOf() const {
        // Looked up on each request: a kept pointer could dangle once the table grows or the entry
        // is removed.
        auto it = faces().constFind(object());
        return it == faces().constEnd() ? nullptr : &it.value();
    }
};

QAccessibleInterface* faceFactory(const QString&, QObject* object) {
    // Null lets Qt go on to its other factories.
    if (!object || !object->isWidgetType()) return nullptr;
    auto it = faces().constFind(object);
    if (it == faces().constEnd()) return nullptr;
    // The role is fixed here, while name and press are read from the table at each use.
    return new FaceInterface(qobject_cast<QWidget*>(object), it->role);
}

}  // namespace

AccessibleFaceHandle& AccessibleFaceHandle::operator=(AccessibleFaceHandle&& other) noexcept {
    if (this != &other) {
        if (widget_) faces().remove(widget_);
        widget_ = std::exchange(other.widget_, nullptr);
    }
    return *this;
}

AccessibleFaceHandle::~AccessibleFaceHandle() {
    if (widget_) faces().remove(widget_);
}

AccessibleFaceHandle setAccessibleFace(QWidget* widget, AccessibleFace face) {
    // A static initializer runs once, so the factory is installed once however many faces are set.
    static const bool installed = [] {
        QAccessible::installFactory(faceFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Inserted before the query below, which may itself create the interface through faceFactory
    // and has to find the face.
    faces().insert(widget, face);
    // An interface made before the face (while the widget was being constructed) is replaced.
    if (QAccessible::isActive()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        if (iface && !dynamic_cast<FaceInterface*>(iface))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
    return AccessibleFaceHandle(widget);
}

void notifyAccessibleNameChanged(QWidget* widget) {
    // The event carries no name; a listener reads the new one through text().
    if (!widget || !QAccessible::isActive()) return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace kit
