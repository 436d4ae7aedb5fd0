/*
 * Holds one process-wide set of storage accessors, unset until set() replaces it whole.
 */
#include "shared/models/model_storage.h"

#include <utility>

ModelStorage& ModelStorage::instance() {
    static ModelStorage storage;
    return storage;
}

void ModelStorage::set(ModelStorage storage) { instance() = std::move(storage); }
