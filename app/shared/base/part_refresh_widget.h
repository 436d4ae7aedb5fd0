#pragma once

#include "kit/mountable.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace doro {

// A holder that rebuilds its content on request. The builder gets the holder (the build context)
// and a refresh callback; calling refresh while a build runs defers the rebuild until after the
// current event instead of rebuilding inside the build. After dispose refresh does nothing.
class PartRefreshWidght : public QWidget, public kit::Mountable {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* context, const std::function<void()>& refresh)>;

    explicit PartRefreshWidght(Builder builder, QWidget* parent = nullptr);

    void mount() override {}
    void dispose() override { mounted_ = false; }
    bool mounted() const override { return mounted_; }

    void refresh();
    QWidget* content() const { return content_; }
    int buildCount() const { return builds_; }

private:
    void build();

    Builder builder_;
    QPointer<QWidget> content_;
    bool mounted_ = true;
    bool pending_ = false;
    int builds_ = 0;
};

}  // namespace doro
