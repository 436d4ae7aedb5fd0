#pragma once

#include "host/channels/dns_split_rules.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The tag on every NRPT rule the host writes; only rules with it are replaced or removed.
inline constexpr std::string_view kNrptRuleComment = "doro";

// `text` inside PowerShell single quotes: every single-quote character (the apostrophe and
// U+2018 to U+201B, which PowerShell reads alike) doubled.
std::string escapePowerShellSingleQuoted(std::string_view text);

// PowerShell scripts over the DNS client's NRPT cmdlets (UTF-8).
std::string buildNrptSetScript(const DnsSplitPlan& plan);
std::string buildNrptRemoveScript(const std::set<std::string>& domains);
std::string buildNrptRepairScript();

// PowerShell's output as blocks: lines trimmed, runs of white space collapsed, empty lines dropped,
// a new block at every line that begins with "Name : ".
std::vector<std::string> parsePowerShellBlocks(std::string_view output);

}  // namespace host
