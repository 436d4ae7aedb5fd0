/*
 * Builds PowerShell scripts, as text, that write, remove and repair split-DNS rules, and cuts
 * PowerShell's output into blocks; nothing is run here. Domains and servers enter a script only
 * through the single-quote escaping. The set and remove scripts find a rule by its namespace and
 * the comment tag, so both must put the same dot before the domain. An exception caught in a
 * script is written as an error and ends it with exit code 1.
 */
#include "host/channels/nrpt_scripts.h"

#include <utility>

namespace host {

namespace {

std::string quoted(std::string_view text) { return "'" + escapePowerShellSingleQuoted(text) + "'"; }

// Both the namespace and the tag must match, so a rule for the same domain without the tag is left
// alone. Errors of the query are silenced; the scripts test the result before they remove
// anything.
std::string ourRules(const std::string& ns) {
    return "Get-DnsClientNrptRule -ErrorAction SilentlyContinue | Where-Object { $_.Namespace -eq " + quoted(ns) +
           " -and $_.Comment -eq " + quoted(kNrptRuleComment) + " }";
}

// Plain comparisons work for UTF-8 bytes above 0x7F, which are negative where char is signed and
// must not be given to std::isspace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string escapePowerShellSingleQuoted(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
            continue;
        }
        // U+2018..U+201B are E2 80 98..9B in UTF-8.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 && static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
            static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
            // The three bytes are doubled as one unit, since doubling them singly would break the
            // UTF-8. Together with the loop's own step, the added 2 skips the whole character.
            const std::string quote(text.substr(i, 3));
            out += quote + quote;
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string buildNrptSetScript(const DnsSplitPlan& plan) {
    std::string script;
    // Each domain has its own try block. A caught error exits the script, so later domains are not
    // reached while rules written for earlier ones stay.
    for (const auto& [domain, servers] : plan) {
        const std::string ns = "." + domain;
        std::string list;
        for (const std::string& s : servers) list += (list.empty() ? "" : ",") + quoted(s);
        script += "try { $existingRules = " + ourRules(ns) + ";\n";
        // The old tagged rules go before the new one is added, so they do not pile up. Stop turns
        // a failed removal into an exception, which skips the add.
        script += "if ($existingRules) { $existingRules | Remove-DnsClientNrptRule -Force -ErrorAction Stop };\n";
        script += "Add-DnsClientNrptRule -Namespace " + quoted(ns) + " -NameServers " + list + " -Comment " +
                  quoted(kNrptRuleComment) + ";\n";
        script += "} catch { Write-Error $_.Exception; exit 1; }\n";
    }
    return script;
}

std::string buildNrptRemoveScript(const std::set<std::string>& domains) {
    std::string script = "try { ";
    // All domains share one try block, so the first failed removal skips the remaining ones.
    for (const std::string& domain : domains) {
        const std::string ns = "." + domain;
        script += "$rulesToRemove = " + ourRules(ns) + ";\n";
        // The domain lands inside a literal that is already open, so it is escaped here without
        // quotes of its own.
        script +=
            "if ($rulesToRemove) { $rulesToRemove | Remove-DnsClientNrptRule -Force -ErrorAction Stop; "
            "Write-Output ('Removed rules for domain: " +
            escapePowerShellSingleQuoted(ns) + "'); }\n";
    }
    script +=
        "Write-Output 'DNS规则删除完成';\n} catch { \nWrite-Error ('删除失败: ' + $_.Exception.Message);\nexit 1;\n}\n";
    return script;
}

std::string buildNrptRepairScript() {
    // Matches by the tag alone, so rules for domains that are no longer in a plan are found too.
    const std::string ours = "Get-DnsClientNrptRule -ErrorAction SilentlyContinue | Where-Object { $_.Comment -eq " +
                             quoted(kNrptRuleComment) + " }";
    // The @( ) makes the result an array even for no rule or a single one, so Count holds in each
    // case.
    return "try {\n$ourRules = @(" + ours +
           "); Write-Output ('Found ' + $ourRules.Count + ' DNS rules');\n"
           "if ($ourRules.Count -gt 0) { $ourRules | Remove-DnsClientNrptRule -Force -ErrorAction SilentlyContinue; "
           "Write-Output ('Removed ' + $ourRules.Count + ' DNS rules'); }\n"
           "ipconfig /flushdns | Out-Null; Write-Output 'DNS cache flushed';\n"
           "Restart-Service -Name Dnscache -Force -ErrorAction SilentlyContinue; Start-Service -Name Dnscache "
           "-ErrorAction SilentlyContinue; Write-Output 'DNS client service restarted';\n"
           "Write-Output 'DNS components repair completed successfully';\n"
           "} catch { Write-Error ('Repair failed: ' + $_.Exception.Message); exit 1; }\n";
}

std::vector<std::string> parsePowerShellBlocks(std::string_view output) {
    std::vector<std::string> blocks;
    std::string current;
    size_t start = 0;
    // With `<=`, text after the last newline is handled as a line as well; a start equal to the
    // size just gives an empty one.
    while (start <= output.size()) {
        const size_t end = output.find('\n', start);
        const std::string_view raw = output.substr(start, end == std::string_view::npos ? output.npos : end - start);
        std::string line;
        std::string run;
        for (char c : raw) {
            // White space is held back until a visible character follows, so trailing white space,
            // such as the '\r' of a Windows line end, is dropped.
            if (isSpace(c)) {
                run.push_back(c);
                continue;
            }
            // Leading white space goes; a run of two or more inside becomes one blank.
            if (!line.empty() && !run.empty()) line += run.size() == 1 ? run : std::string(" ");
            run.clear();
            line.push_back(c);
        }
        if (!line.empty()) {
            // Tested after the collapsing, so a padded "Name    : x" also opens a block. Lines
            // before the first such line form a block of their own.
            if (line.rfind("Name : ", 0) == 0 && !current.empty()) blocks.push_back(std::exchange(current, {}));
            current += line + "\n";
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // No further "Name : " line comes to close the last block, so it is added here.
    if (!current.empty()) blocks.push_back(current);
    return blocks;
}

}  // namespace host
