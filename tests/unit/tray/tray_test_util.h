#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <string>

namespace traytest {

// The text of what `task` threw, or "" when it finished (QCoro::waitFor never returns for a task
// that throws).
template <class T>
std::string thrownBy(QCoro::Task<T> task) {
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<std::string> {
        try {
            co_await t;
        } catch (const std::exception& e) {
            co_return std::string(e.what()).empty() ? std::string("exception") : std::string(e.what());
        } catch (...) {
            co_return std::string("exception");
        }
        co_return std::string();
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

}  // namespace traytest
