#pragma once

namespace vexa {
class ComponentRegistry;
struct PreviewPayload;
struct MAccountInputLive;
void registerMAccountInput(ComponentRegistry& registry);
// The live inputs of a payload: extras "controller", "prefixWidget", "suffixWidget",
// "inputFormatters", "validator", "autovalidateMode" and the change callback. An extra of another
// type throws.
MAccountInputLive accountInputLiveOf(const PreviewPayload& payload);
}  // namespace vexa
