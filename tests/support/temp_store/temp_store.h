#pragma once

#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/token_store.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

// A real key-value container (and token store on top of it) in a temporary directory, installed
// as the process-wide one for as long as the object lives.
class TempStore {
public:
    TempStore() { reopen(); }
    ~TempStore() {
        close();
        doro::TokenStore::setInstance(nullptr);
        doro::KvStore::setInstance(nullptr);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    // Drops the objects, as a restart would, and opens the same files again.
    void reopen() {
        close();
        tokens_ = std::make_unique<doro::TokenStore>();
        store_ = std::make_unique<doro::KvStore>();
        doro::KvStore::setInstance(store_.get());
        doro::TokenStore::setInstance(tokens_.get());
        opened_ = QCoro::waitFor(store_->open(dir_.path() + QStringLiteral("/store")));
    }
    bool isOpen() const { return opened_; }
    doro::KvStore& store() { return *store_; }

private:
    void close() {
        if (tokens_) QCoro::waitFor(tokens_->flush());
        if (store_) QCoro::waitFor(store_->flush());
    }

    QTemporaryDir dir_;
    std::unique_ptr<doro::KvStore> store_;
    std::unique_ptr<doro::TokenStore> tokens_;
    bool opened_ = false;
};
