#include "shared/common/utils/log/background.h"

namespace doro {

QThreadPool* ioThreadPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives for the process; worker threads end with it
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return pool;
}

}  // namespace doro
