#pragma once

#include "engine/method_channel.h"
#include "host/channels/dns_split_rules.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace host {

// Where split-DNS rules are applied: the resolver of the tunnel's link. It keeps one rule per
// domain of ours; the link has one server list, which answers all of them.
class SplitDnsBackend {
public:
    virtual ~SplitDnsBackend() = default;
    // Each call reports once: no error on success, else the reason.
    using Done = std::function<void(std::optional<QString> error)>;
    // Sets the rule of each domain of the plan, replacing that domain's earlier rule; the rules of
    // other domains stay.
    virtual void apply(const DnsSplitPlan& plan, Done done) = 0;
    // Removes the rules of `domains`.
    virtual void remove(const std::set<std::string>& domains, Done done) = 0;
    // Puts the link's resolver back to its defaults and empties the caches.
    virtual void repair(Done done) = 0;
    // The domains that have a rule of ours now.
    virtual std::set<std::string> domains() const = 0;
    // The servers that answer those domains now.
    virtual std::set<std::string> linkServers() const = 0;
};

// "DNS_split_commands": "runDNSSetCommand", "removeDnsRule" and "repairDnsComponents", each
// answered with text blocks on success (a block begins at a "Name : " line), "INVALID_ARGUMENT"
// for arguments of the wrong shape or an invalid domain or server, and "PROCESS_ERROR" when the
// backend fails.
class DnsSplitChannel {
public:
    static constexpr const char* kName = "DNS_split_commands";

    DnsSplitChannel(engine::BinaryMessenger* messenger, std::unique_ptr<SplitDnsBackend> backend);
    ~DnsSplitChannel();
    DnsSplitChannel(const DnsSplitChannel&) = delete;
    DnsSplitChannel& operator=(const DnsSplitChannel&) = delete;

private:
    void set(const QVariant& arguments, const engine::MethodResult& result);
    void remove(const QVariant& arguments, const engine::MethodResult& result);
    void repair(const engine::MethodResult& result);

    engine::MethodChannel channel_;
    std::unique_ptr<SplitDnsBackend> backend_;
};

// This platform's split-DNS backend for the link named `interfaceName`.
std::unique_ptr<SplitDnsBackend> makeSplitDnsBackend(const QString& interfaceName);

}  // namespace host
