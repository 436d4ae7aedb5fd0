#pragma once

class QWidget;

namespace kit {

// A view with two-phase construction: built by its constructor, started by mount() (where it may
// call virtual functions), stopped by dispose() before it is deleted. The navigator and the
// overlay layer mount the pages they show and dispose them when they leave.
class Mountable {
public:
    virtual ~Mountable() = default;
    virtual void mount() = 0;
    virtual void dispose() = 0;
    virtual bool mounted() const = 0;
};

// Mounts `widget` when it is an unmounted Mountable; returns `widget`.
QWidget* mount(QWidget* widget);
// Disposes every mounted Mountable in the tree of `root`, children before their parents.
void disposeTree(QWidget* root);

// True while a view rebuilds itself (see BuildScope); work that must not run during a build
// defers itself to after the current event.
bool isBuilding();

// Marks a rebuild in progress for as long as it lives.
class BuildScope {
public:
    BuildScope();
    ~BuildScope();
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;
};

}  // namespace kit
