/*
 * Checks the text of the PowerShell scripts that manage name resolution rules, and the splitting
 * of PowerShell's output into blocks. Nothing is run: the builders return strings, which are
 * searched for the fragments that matter.
 */
#include "host/channels/nrpt_scripts.h"

#include <gtest/gtest.h>

namespace {

TEST(NrptScripts, SingleQuotesOfEveryKindAreDoubled) {
    EXPECT_EQ(host::escapePowerShellSingleQuoted("it's"), "it''s");
    // The literals are split because a hex escape takes every hex digit that follows, so the
    // letter b would otherwise become part of it.
    EXPECT_EQ(host::escapePowerShellSingleQuoted("a\xE2\x80\x98"
                                                 "b\xE2\x80\x9B"),
              "a\xE2\x80\x98\xE2\x80\x98"
              "b\xE2\x80\x9B\xE2\x80\x9B");
    EXPECT_EQ(host::escapePowerShellSingleQuoted("\xE2\x80\x9C"), "\xE2\x80\x9C") << "a double quote stays";
}

TEST(NrptScripts, OnlyRulesWithOurTagAreReplacedOrRemoved) {
    // A domain gets a leading dot, so corp.example becomes '.corp.example'. The filter needs both
    // namespace and comment to match, which spares a rule for the same domain set by someone else.
    const std::string set = host::buildNrptSetScript({{"corp.example", {"10.0.0.53", "10.0.0.54"}}});
    EXPECT_NE(set.find("$_.Namespace -eq '.corp.example' -and $_.Comment -eq 'doro'"), std::string::npos);
    EXPECT_NE(set.find("Add-DnsClientNrptRule -Namespace '.corp.example' -NameServers '10.0.0.53','10.0.0.54' "
                       "-Comment 'doro';"),
              std::string::npos);
    const std::string remove = host::buildNrptRemoveScript({"a.example", "b.example"});
    EXPECT_NE(remove.find("'.a.example' -and $_.Comment -eq 'doro'"), std::string::npos);
    EXPECT_NE(remove.find("'.b.example' -and $_.Comment -eq 'doro'"), std::string::npos);
    const std::string repair = host::buildNrptRepairScript();
    EXPECT_NE(repair.find("Where-Object { $_.Comment -eq 'doro' }"), std::string::npos);
    EXPECT_EQ(repair.find("winsock"), std::string::npos);
    EXPECT_EQ(host::buildNrptSetScript({}), "");
}

TEST(NrptScripts, OutputBecomesOneBlockPerNamedObject) {
    // Blank lines separate the blocks and runs of spaces shrink to one, but the tab in the line
    // without a colon stays.
    const std::string output =
        "\r\nName        : {A}\r\nNamespace   :   .corp.example\r\n\r\n"
        "Name        : {B}\r\nTab\there\r\n";
    EXPECT_EQ(host::parsePowerShellBlocks(output),
              (std::vector<std::string>{"Name : {A}\nNamespace : .corp.example\n", "Name : {B}\nTab\there\n"}));
    EXPECT_EQ(host::parsePowerShellBlocks("line one\nline two\n"), (std::vector<std::string>{"line one\nline two\n"}));
    EXPECT_TRUE(host::parsePowerShellBlocks(" \n\t\n").empty());
}

}  // namespace
