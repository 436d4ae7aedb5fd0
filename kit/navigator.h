#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QStackedWidget;
class QWidget;

namespace kit {

enum class Transition { Default, None };

// One named page of the route table: a factory given the route's argument.
struct RoutePage {
    QString name;
    std::function<QWidget*(const QVariant& arguments)> page;
    Transition transition = Transition::Default;
};

// What an observer learns of a route.
struct RouteInfo {
    QString name;
    QVariant arguments;
};

// Told of every change of the navigator's stack, after it happened.
class RouteObserver {
public:
    virtual ~RouteObserver() = default;
    virtual void didPush(const RouteInfo& route, const RouteInfo* previous) {
        (void)route;
        (void)previous;
    }
    virtual void didPop(const RouteInfo& route, const RouteInfo* previous) {
        (void)route;
        (void)previous;
    }
    virtual void didRemove(const RouteInfo& route, const RouteInfo* previous) {
        (void)route;
        (void)previous;
    }
};

// A page that may refuse to be left by back navigation (back() then leaves it on top).
class PopGuard {
public:
    virtual ~PopGuard() = default;
    virtual bool canPop() const = 0;
};

// A navigator over named routes, shown in a QStackedWidget (only the top page is visible).
// Pages are made by the route table's factories, wrapped by the page wrapper when one is set,
// mounted when pushed and disposed, then deleted, when they leave the stack.
//
//   nav.push("/login", QVariant());   // push with an argument
//   nav.offAll("/home");              // replace the whole stack
//   nav.back();                       // pop (never the last page)
class Navigator : public QObject {
    Q_OBJECT
public:
    // `stack` is where pages are shown; the navigator does not own it.
    explicit Navigator(QStackedWidget* stack, QObject* parent = nullptr);
    ~Navigator() override;

    // The navigator of the app shell (the last one made with setRoot, or none).
    static Navigator* root();
    static void setRoot(Navigator* navigator);

    void setRoutes(QList<RoutePage> routes);
    bool hasRoute(const QString& name) const;
    // Wraps every page before it is shown (for example in the window's border).
    void setPageWrapper(std::function<QWidget*(QWidget* page)> wrapper) { wrapper_ = std::move(wrapper); }
    void addObserver(RouteObserver* observer);
    void removeObserver(RouteObserver* observer);

    // Each returns the new page, or nullptr (logged) for an unknown route.
    QWidget* push(const QString& name, const QVariant& arguments = {});
    QWidget* offAll(const QString& name, const QVariant& arguments = {});
    // Replaces the top page.
    QWidget* replace(const QString& name, const QVariant& arguments = {});
    // Pops the top page; false when only one page (or none) is left, or the top page is a
    // PopGuard that refuses.
    bool back();

    int depth() const { return static_cast<int>(entries_.size()); }
    QStringList routeNames() const;
    QString currentRoute() const;
    QString previousRoute() const;
    QVariant currentArguments() const;
    QWidget* currentPage() const;
    Transition transitionOf(const QString& name) const;

signals:
    void routeChanged(const QString& current, const QString& previous);

private:
    struct Entry {
        RouteInfo info;
        QPointer<QWidget> page;   // what the factory made
        QPointer<QWidget> shown;  // what sits in the stack (the wrapper, or the page)
    };
    const RoutePage* route(const QString& name) const;
    bool make(const QString& name, const QVariant& arguments, Entry& out);
    void show(const Entry& e);
    void drop(Entry& e);

    QPointer<QStackedWidget> stack_;
    QList<RoutePage> routes_;
    QList<Entry> entries_;
    QList<RouteObserver*> observers_;
    std::function<QWidget*(QWidget*)> wrapper_;
    QString previous_;
};

}  // namespace kit
