/*
 * Starts and stops widgets that also implement Mountable, and tracks rebuilds in progress.
 */
#include "mountable.h"

#include <QWidget>

namespace kit {
namespace {
// Counts nested scopes: two of them take it through 1, 2, 1, 0, so isBuilding() holds until the
// outer one ends.
int g_building = 0;
}

QWidget* mount(QWidget* widget) {
    if (auto* m = dynamic_cast<Mountable*>(widget); m && !m->mounted()) m->mount();
    return widget;
}

void disposeTree(QWidget* root) {
    if (!root) return;
    const auto children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) disposeTree(child);
    if (auto* m = dynamic_cast<Mountable*>(root); m && m->mounted()) m->dispose();
}

bool isBuilding() { return g_building > 0; }

BuildScope::BuildScope() { ++g_building; }
BuildScope::~BuildScope() { --g_building; }

}  // namespace kit
