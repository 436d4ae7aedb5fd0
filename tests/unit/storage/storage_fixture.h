#pragma once

#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/secure_store.h"
#include "shared/common/storage/token_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

namespace doro::test {

// A fresh default container and token store in a temporary directory for each test.
class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        reopen();
    }
    void TearDown() override {
        QCoro::waitFor(tokens->flush());
        QCoro::waitFor(store->flush());
        TokenStore::setInstance(nullptr);
        KvStore::setInstance(nullptr);
    }
    // Drops the objects (as a restart would) and opens the container again.
    void reopen() {
        if (tokens) QCoro::waitFor(tokens->flush());
        if (store) QCoro::waitFor(store->flush());
        tokens = std::make_unique<TokenStore>();
        store = std::make_unique<KvStore>();
        KvStore::setInstance(store.get());
        TokenStore::setInstance(tokens.get());
        ASSERT_TRUE(QCoro::waitFor(store->open(dir.path() + "/store")));
    }
    QByteArray fileBytes() {
        QCoro::waitFor(tokens->flush());
        QFile f(store->filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::unique_ptr<KvStore> store;
    std::unique_ptr<TokenStore> tokens;
};

}  // namespace doro::test
