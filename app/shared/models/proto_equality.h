#pragma once

#include "manager/v25/client.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <concepts>

// Value equality of protocol messages, so that reactive values and lists holding them notify
// only on a real change.
namespace manager::v25::client {

template <class M>
requires std::derived_from<M, google::protobuf::Message>
bool operator==(const M& a, const M& b) { return google::protobuf::util::MessageDifferencer::Equals(a, b); }

}  // namespace manager::v25::client
