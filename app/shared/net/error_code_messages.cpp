/*
 * Turns an error code into display text in steps of falling precision: an exact match in the code
 * rows, then a match on the code's last segments in the verb rows, then one general text. The rows
 * are static arrays of C strings, and two hash tables index them by pointer. Each table is built
 * the first time something asks for it and is only read afterwards, so callers have no setup to do
 * and no order of calls to keep. Whichever step supplies the text, it goes through interpolate()
 * last, so placeholders are treated alike in exact, verb and general texts.
 */
#include "shared/net/error_code_messages.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace net {
namespace {

// One message in both languages. Rows fill it by position, Chinese first, so swapping the two
// fields would still compile and would silently show each language's text to the other's readers.
// The pointers refer to string literals, which live as long as the program, so nothing here owns
// or frees memory.
struct Template {
    // Both texts are read with QString::fromUtf8(), so the literals have to reach the program as
    // UTF-8 bytes. Another execution character set would garble the Chinese.
    const char* zh;
    const char* en;
};

// The text is held by value, not through a pointer, so the address of a row's text is an address
// inside the array itself. The hash tables store exactly those addresses.
struct Row {
    // A full dotted code in kCodeRows, but a bare ending without dots in kVerbRows. Both are
    // matched as whole strings and with case.
    const char* code;
    Template text;
};

// clang-format off
const Row kCodeRows[] = {
    // shared.auth
    {"shared.auth.access_token_expired", {"身份验证令牌已过期，请登录以续订", "The authentication token has expired. Please log in to renew it."}},
    {"shared.auth.access_token_invalid", {"访问令牌无效", "Access token invalid."}},
    {"shared.auth.flow_token_invalid", {"流程已过期，请重新开始", "The session has expired. Please start again."}},
    {"shared.auth.flow_token_expired", {"流程已过期，请重新开始", "The session has expired. Please start again."}},
    {"shared.auth.refresh_token_expired", {"刷新令牌失效", "Refresh token invalid."}},
    {"shared.auth.refresh_token_invalid", {"刷新令牌失效", "Refresh token invalid."}},
    {"shared.auth.token_revoked", {"令牌已被吊销", "Token has been revoked."}},
    {"shared.auth.session_expired", {"会话已过期", "Session expired."}},
    {"shared.auth.session_invalid", {"会话无效", "Invalid session."}},
    {"shared.auth.unauthenticated", {"身份验证失败，请重新登录", "Authentication failed. Please log in again."}},
    {"shared.auth.mfa.needed", {"需要多因认证", "MFA verification is required."}},
    {"shared.auth.permission_denied", {"没有操作权限", "No operation permission."}},
    {"shared.auth.password_wrong", {"用户名或密码错误", "The username or password is incorrect."}},
    {"shared.auth.password_too_weak", {"密码强度不足，请设置更复杂的密码", "The password is too weak. Please choose a stronger one."}},
    {"shared.auth.password_reused", {"不能使用近期用过的密码", "A recently used password cannot be used again."}},
    {"shared.auth.password_expired", {"密码已过期，请修改密码", "The password has expired. Please change it."}},
    {"shared.auth.account_locked", {"账户已被锁定，请稍后再试", "Account locked, please try again later."}},
    {"shared.auth.login_method_not_allowed", {"不支持该登录方式", "This sign-in method is not allowed."}},
    {"shared.auth.oauth.token_invalid", {"第三方登录凭证无效", "The third-party sign-in token is invalid."}},
    {"shared.auth.oauth.code_invalid", {"第三方授权码无效", "The third-party authorization code is invalid."}},
    {"shared.auth.oauth.denied", {"第三方授权被拒绝", "Third-party authorization was denied."}},
    {"shared.auth.oauth.email_not_available", {"无法获取第三方账号的邮箱", "The e-mail of the third-party account is not available."}},
    {"shared.auth.oauth.already_bound_this_account", {"该第三方账号已绑定当前账号", "This third-party account is already bound to your account."}},
    {"shared.auth.oauth.already_bound_another_account", {"该第三方账号已绑定其他账号", "This third-party account is already bound to another account."}},
    {"shared.auth.oauth.not_bound", {"尚未绑定该第三方账号", "No third-party account of this kind is bound."}},
    {"shared.auth.oauth.provider_error", {"第三方登录服务出错，请稍后重试", "The third-party sign-in service failed. Please try again later."}},
    {"shared.auth.oauth.provider_not_supported", {"不支持该第三方登录方式", "This third-party sign-in provider is not supported."}},
    {"shared.auth.mfa.not_allowed", {"当前账号不允许使用多因认证", "MFA is not allowed for this account."}},
    {"shared.auth.mfa.not_enrolled", {"尚未开启多因认证", "MFA is not set up."}},
    {"shared.auth.mfa.already_enrolled", {"已开启多因认证", "MFA is already set up."}},
    {"shared.auth.mfa.totp_code_invalid", {"MFA验证码不正确", "MFA code incorrect."}},
    {"shared.auth.mfa.recovery_code_invalid", {"恢复码不正确", "Recovery code incorrect."}},
    {"shared.auth.mfa.attempts_exhausted", {"MFA验证次数过多，请重新登录", "Too many MFA attempts, please log in again."}},
    {"shared.auth.passkey.session_not_found_or_expired", {"Passkey登录已过期，请重新登录", "Passkey login expired, please log in again."}},
    {"shared.auth.passkey.challenge_failed", {"Passkey验证失败，请重试", "Passkey verification failed, please try again."}},
    {"shared.auth.passkey.not_found", {"Passkey不存在", "Passkey not found."}},
    {"shared.auth.passkey.already_registered", {"该Passkey已注册", "This passkey is already registered."}},
    {"shared.auth.passkey.not_supported", {"当前设备不支持Passkey", "Passkeys are not supported on this device."}},
    {"shared.auth.verification.code_required", {"请输入验证码", "Please enter the verification code."}},
    {"shared.auth.verification.code_invalid", {"验证码不正确", "The verification code is incorrect."}},
    {"shared.auth.verification.code_expired", {"验证码已过期，请重新获取", "Verification code expired, please request a new one."}},
    {"shared.auth.verification.rate_limited", {"验证码发送过于频繁，请稍后重试", "Verification code sent too frequently. Please wait for a while."}},
    {"shared.auth.verification.send_failed", {"验证码发送失败，请重试", "Failed to send the verification code, please try again."}},
    {"shared.auth.verification.attempts_exhausted", {"验证次数过多，请重新开始", "Too many verification attempts, please start over."}},
    // shared.account
    {"shared.account.not_found", {"账号不存在", "Account not found."}},
    {"shared.account.name_already_exists", {"用户名已存在", "User name already exists."}},
    {"shared.account.cannot_delete_last_login", {"不能删除最后一种登录方式", "The last sign-in method cannot be removed."}},
    {"shared.account.disabled", {"账号已被禁用", "Account disabled."}},
    {"shared.account.email_already_exists", {"该邮箱已被使用", "This e-mail address is already in use."}},
    {"shared.account.phone_already_exists", {"该手机号已被使用", "This phone number is already in use."}},
    {"shared.account.email_invalid", {"邮箱格式不正确", "Invalid e-mail address."}},
    {"shared.account.phone_invalid", {"手机号格式不正确", "Invalid phone number."}},
    {"shared.account.phone_country_not_supported", {"暂不支持该国家或地区的手机号", "Phone numbers of this country or region are not supported."}},
    {"shared.account.contact_not_verified", {"联系方式尚未验证", "The contact has not been verified."}},
    // shared.device
    {"shared.device.client_outdated", {"客户端版本过旧，请升级", "Client is outdated, please upgrade."}},
    {"shared.device.not_found", {"设备不存在", "Device not found."}},
    {"shared.device.name_already_exists", {"设备名称已存在", "Device name already exists."}},
    {"shared.device.already_registered", {"设备已注册", "Device already registered."}},
    {"shared.device.limit_reached", {"设备绑定数量超出限制", "Device binding limit reached."}},
    {"shared.device.unreachable", {"设备无法连接", "Device unreachable."}},
    {"shared.device.not_supported", {"不支持该设备", "This device is not supported."}},
    // shared.system
    {"shared.system.under_maintenance", {"系统正在维护中，请稍后再试", "System is under maintenance, please try again later."}},
    {"shared.system.unavailable", {"服务暂不可用，请稍后重试", "Service temporarily unavailable, please try again later."}},
    {"shared.system.timeout", {"服务响应超时，请稍后重试", "Service timeout, please try again later."}},
    {"shared.system.internal", {"发生内部错误，请联系管理员", "An internal server error occurred. Please contact the administrator."}},
    {"shared.system.not_implemented", {"该功能尚未实现", "This feature is not implemented yet."}},
    // shared.dependency
    {"shared.dependency.unavailable", {"依赖服务暂不可用，请稍后重试", "A dependent service is unavailable, please try again later."}},
    {"shared.dependency.timeout", {"依赖服务响应超时，请稍后重试", "A dependent service timed out, please try again later."}},
    {"shared.dependency.rate_limited", {"依赖服务请求过于频繁，请稍后重试", "A dependent service is rate limited, please try again later."}},
    {"shared.dependency.auth_failed", {"依赖服务认证失败，请联系管理员", "Authentication with a dependent service failed. Please contact the administrator."}},
    {"shared.dependency.error", {"依赖服务出错，请稍后重试", "A dependent service failed, please try again later."}},
    // shared.request
    {"shared.request.rate_limited", {"操作过于频繁，请稍后再试", "Too many attempts, please try again later."}},
    {"shared.request.malformed", {"请求格式错误", "Malformed request."}},
    {"shared.request.param_invalid", {"请求参数无效", "Invalid request parameter."}},
    {"shared.request.required_field_missing", {"缺少必填项", "A required field is missing."}},
    {"shared.request.param_overflow", {"请求参数超出范围", "A request parameter is out of range."}},
    {"shared.request.payload_too_large", {"请求内容过大", "The request is too large."}},
    {"shared.request.not_supported", {"不支持该请求", "This request is not supported."}},
    {"shared.request.feature_disabled", {"该功能已关闭", "This feature is disabled."}},
    // shared.query
    {"shared.query.invalid_cursor", {"分页游标无效", "Invalid page cursor."}},
    {"shared.query.invalid_filter", {"筛选条件无效", "Invalid filter."}},
    {"shared.query.invalid_sort", {"排序条件无效", "Invalid sort order."}},
    {"shared.query.page_too_large", {"每页数量过大", "Page size too large."}},
    // shared.concurrency
    {"shared.concurrency.lock_timeout", {"系统繁忙，请稍后重试", "System busy, please try again later."}},
    {"shared.concurrency.lock_unavailable", {"系统繁忙，请稍后重试", "System busy, please try again later."}},
    // shared.resource
    {"shared.resource.not_found", {"资源不存在", "Resource not found."}},
    {"shared.resource.gone", {"资源已被删除", "The resource no longer exists."}},
    {"shared.resource.already_exists", {"资源已存在", "Resource already exists."}},
    {"shared.resource.conflict", {"资源冲突，请刷新后重试", "Resource conflict, please refresh and try again."}},
    {"shared.resource.state_invalid", {"当前状态下不允许此操作", "Operation not allowed in current state."}},
    {"shared.resource.in_use", {"资源正在使用中，无法删除", "Resource is in use and cannot be deleted."}},
    {"shared.resource.limit_reached", {"资源数量已达上限", "Resource limit reached."}},
    {"shared.resource.not_modified", {"资源未修改", "Resource not modified."}},
    // shared.captcha
    {"shared.captcha.required", {"请完成人机验证", "Please complete the captcha."}},
    {"shared.captcha.not_found", {"人机验证不存在，请重试", "Captcha not found, please try again."}},
    {"shared.captcha.expired", {"人机验证已过期，请重试", "Captcha expired, please try again."}},
    {"shared.captcha.invalid", {"人机验证未通过", "Captcha verification failed."}},
    // shared.group
    {"shared.group.not_found", {"群组不存在", "Group not found."}},
    {"shared.group.name_already_exists", {"群组名称已存在", "Group name already exists."}},
    {"shared.group.member_not_found", {"成员不存在", "Member not found."}},
    {"shared.group.member_already_exists", {"成员已存在", "Member already exists."}},
    {"shared.group.member_limit_reached", {"群组成员数量已达上限", "Group member limit reached."}},
    {"shared.group.not_a_member", {"不是该群组成员", "Not a member of this group."}},
    {"shared.group.role_not_found", {"角色不存在", "Role not found."}},
    {"shared.group.final_admin_cannot_remove", {"不能移除最后一位管理员", "The last administrator cannot be removed."}},
    // shared.access
    {"shared.access.not_found", {"访问策略不存在", "Access policy not found."}},
    {"shared.access.name_already_exists", {"访问策略名称已存在", "Access policy name already exists."}},
    // shared.service
    {"shared.service.not_found", {"服务不存在", "Service not found."}},
    {"shared.service.name_invalid", {"服务名称无效", "Invalid service name."}},
    {"shared.service.timeout", {"服务响应超时，请稍后重试", "Service timeout, please try again later."}},
    {"shared.service.unreachable", {"服务无法连接", "Service unreachable."}},
    {"shared.service.unavailable", {"服务暂不可用，请稍后重试", "Service temporarily unavailable, please try again later."}},
    {"shared.service.state_not_allowed", {"服务当前状态不允许此操作", "Operation not allowed in the service's current state."}},
    // shared.invitation
    {"shared.invitation.not_found", {"邀请不存在", "Invitation not found."}},
    {"shared.invitation.expired", {"邀请已过期", "Invitation expired."}},
    {"shared.invitation.revoked", {"邀请已被撤销", "Invitation revoked."}},
    {"shared.invitation.full", {"邀请人数已满", "The invitation is full."}},
    {"shared.invitation.already_used", {"邀请已被使用", "The invitation has already been used."}},
    // shared.file
    {"shared.file.not_found", {"文件不存在", "File not found."}},
    {"shared.file.upload_failed", {"文件上传失败，请重试", "File upload failed, please try again."}},
    {"shared.file.download_failed", {"文件下载失败，请重试", "File download failed, please try again."}},
    {"shared.file.size_exceeded", {"文件大小超出限制", "The file is too large."}},
    {"shared.file.type_not_supported", {"不支持该文件类型", "This file type is not supported."}},
    {"shared.file.corrupted", {"文件已损坏", "The file is corrupted."}},
    // shared.content
    {"shared.content.sensitive_word", {"内容包含敏感词，请修改", "The content contains sensitive words. Please change it."}},
    {"shared.content.illegal", {"内容不合规，请修改", "The content is not allowed. Please change it."}},
    // shared.billing
    {"shared.billing.payment_required", {"需要付费后才能使用", "Payment is required."}},
    {"shared.billing.payment_failed", {"支付失败，请重试", "Payment failed, please try again."}},
    {"shared.billing.quota_exceeded", {"已超出套餐额度", "Plan quota exceeded."}},
    {"shared.billing.subscription_required", {"需要订阅后才能使用", "A subscription is required."}},
    {"shared.billing.subscription_expired", {"订阅已过期，请续订", "The subscription has expired. Please renew it."}},
    // shared.notification
    {"shared.notification.not_found", {"通知不存在", "Notification not found."}},
    {"shared.notification.already_read", {"通知已读", "Notification already read."}},
    {"shared.notification.send_failed", {"通知发送失败，请重试", "Failed to send the notification, please try again."}},
    {"shared.notification.template_not_found", {"通知模板不存在", "Notification template not found."}},
    {"shared.notification.template_invalid", {"通知模板无效", "Invalid notification template."}},
    {"shared.notification.channel_not_configured", {"通知渠道未配置", "The notification channel is not configured."}},
    {"shared.notification.rate_limited", {"通知发送过于频繁，请稍后重试", "Notifications sent too frequently, please try again later."}},
    // doro
    {"doro.network.not_found", {"虚拟网络不存在", "Virtual network not found."}},
    {"doro.network.already_exists", {"虚拟网络已存在", "Virtual network already exists."}},
    {"doro.service_node.not_found", {"服务节点不存在", "Service node not found."}},
    {"doro.service_node.ip_allocate_failed", {"分配IP地址失败，请联系管理员", "Failed to assign an IP address. Please contact the administrator."}},
    {"doro.service_node.is_online", {"服务节点在线，无法执行此操作", "The service node is online; this operation is not possible."}},
    {"doro.service_node.not_online", {"服务节点不在线，请稍后重试", "The service node is offline, please try again later."}},
    {"doro.network_group.not_found", {"网络组不存在", "Network group not found."}},
    {"doro.network_group.already_exists", {"网络组已存在", "Network group already exists."}},
    {"doro.log_audit.template.name_already_exists", {"审计模板名称已存在", "Audit template name already exists."}},
    {"doro.log_audit.template.not_found", {"审计模板不存在", "Audit template not found."}},
    {"doro.log_audit.template.limit_reached", {"审计模板数量已达上限", "Audit template limit reached."}},
    {"doro.log_audit.template.read_only", {"该审计模板不可修改", "This audit template is read-only."}},
    // kvr
    {"kvr.network.not_found", {"网络不存在", "Network not found."}},
    {"kvr.node.not_found", {"节点不存在", "Node not found."}},
    {"kvr.node.already_exists", {"节点已存在", "Node already exists."}},
    {"kvr.node.connect_failed", {"节点连接失败，请稍后重试", "Failed to connect to the node, please try again later."}},
    {"kvr.node.type_not_supported", {"不支持该节点类型", "This node type is not supported."}},
    {"kvr.group.service_conflict", {"分组服务冲突", "Group service conflict."}},
    {"kvr.link.not_found", {"链路不存在", "Link not found."}},
    {"kvr.link.exists", {"链路已存在", "Link already exists."}},
};

// Texts for codes that have no row of their own, keyed by how the code ends. They have to suit any
// subject: "kvr.node.limit_reached" has no exact row, so it gets "Limit reached." from here. A key
// must not contain a dot, because lookupVerb() splits the code at dots and joins segments with an
// underscore, so a dotted key could never match. Adding a row changes the text of every code with
// that ending that lacks an exact row.
const Row kVerbRows[] = {
    {"not_found", {"资源不存在", "Resource not found."}},
    {"already_exists", {"资源已存在", "Resource already exists."}},
    {"name_already_exists", {"名称已存在", "Name already exists."}},
    {"limit_reached", {"数量已达上限", "Limit reached."}},
    {"expired", {"已过期，请重试", "Expired, please try again."}},
    {"invalid", {"无效的请求", "Invalid request."}},
    {"state_invalid", {"当前状态下不允许此操作", "Operation not allowed in current state."}},
    {"in_use", {"资源正在使用中，无法删除", "Resource is in use and cannot be deleted."}},
    {"not_supported", {"不支持此操作", "This operation is not supported."}},
    {"rate_limited", {"操作过于频繁，请稍后再试", "Too many attempts, please try again later."}},
    {"attempts_exhausted", {"尝试次数过多，请重新开始", "Too many attempts, please start over."}},
    {"send_failed", {"发送失败，请重试", "Send failed, please retry."}},
    {"unauthenticated", {"身份验证失败，请重新登录", "Authentication failed. Please log in again."}},
    {"permission_denied", {"没有操作权限", "No operation permission."}},
    {"read_only", {"该项不可修改", "This item is read-only."}},
};
// clang-format on

const Template kFallback{"操作失败，请稍后重试", "Operation failed, please try again"};

using Table = QHash<QString, const Template*>;

// Indexes n rows by code without copying their texts. The result points into the array passed in,
// so that array must outlive the table and must not move. The two static arrays above meet this,
// while a local array or a growing vector would leave dangling pointers behind.
Table buildTable(const Row* rows, size_t n) {
    Table t;
    // insert() overwrites an existing key, so if a code is listed twice the later row wins and the
    // table ends up smaller than the array. With 3 rows of which 2 share a code, the size is 2.
    // Comparing the table's size with the number of rows therefore reveals a duplicate.
    for (size_t i = 0; i < n; ++i) t.insert(QString::fromUtf8(rows[i].code), &rows[i].text);
    return t;
}

// Kept apart from the verb table so that bare endings don't count as known codes in hasCode() or
// codeCount().
const Table& codeTable() {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together. Later calls return the same const table, so the rows are hashed a single
    // time. std::size takes the length from the array, so a new row is picked up without a count
    // to maintain.
    static const Table t = buildTable(kCodeRows, std::size(kCodeRows));
    return t;
}

const Table& verbTable() {
    // Built on the first verb lookup or verbCount() call, independently of the code table. A
    // process that meets nothing but exactly listed codes never builds it through localize().
    static const Table t = buildTable(kVerbRows, std::size(kVerbRows));
    return t;
}

// Finds a general text from the end of the code, or returns null when no ending is known, which
// leaves the choice of the last resort to the caller. The pointer refers to a static row and must
// not be freed. Empty segments are kept by split(), so "kvr.node.expired." ends in an empty
// segment, matches nothing and returns null.
const Template* lookupVerb(const QString& code) {
    const QStringList parts = code.split(QLatin1Char('.'));
    QString verb;
    // A code without dots is taken as the verb itself, so plain "expired" still finds its text.
    // This branch also keeps the index parts.size() - 2 below from going negative.
    if (parts.size() < 2) {
        verb = parts.value(0);
    } else {
        // The last two segments are joined so that an ending split by a dot can still reach a verb
        // spelled with an underscore. For "kvr.node.name.already_exists" the pair is
        // "name_already_exists".
        const QString pair = parts[parts.size() - 2] + QLatin1Char('_') + parts.last();
        // The pair is tried first because it is more specific. In the example above it gives "Name
        // already exists.", whereas the last segment alone would give "Resource already exists.".
        // For "kvr.node.limit_reached" the pair "node_limit_reached" is no key, so the last
        // segment "limit_reached" is used.
        verb = verbTable().contains(pair) ? pair : parts.last();
    }
    // The last segment has not been checked against the table yet, so this lookup can still miss
    // and then yields null.
    return verbTable().value(verb, nullptr);
}

}  // namespace

// Holds a pointer to the best text found so far and moves to the next, less precise source only
// while that pointer is null. An unknown code is therefore not an error for the caller, who still
// gets a readable message.
QString ErrorCodeMessages::localize(const QString& code, const QString& language, const QMap<QString, QString>& meta) {
    // A case-sensitive prefix test, so "en", "en-US" and "en_GB" all select English. An empty
    // language doesn't match and selects Chinese.
    const bool english = language.startsWith(QLatin1String("en"));
    const Template* found = nullptr;
    // An empty code has nothing to look up and goes straight to the general text.
    if (!code.isEmpty()) {
        // The exact row has to come first, or the general wording would hide it:
        // "shared.invitation.expired" gives "Invitation expired." here, but its verb alone would
        // give "Expired, please try again.".
        found = codeTable().value(code, nullptr);
        if (!found) found = lookupVerb(code);
    }
    // From here on the pointer is never null, which the dereference in the next statement relies
    // on.
    if (!found) found = &kFallback;
    return interpolate(QString::fromUtf8(english ? found->en : found->zh), meta);
}

// Takes the text by value and edits that copy in place, so the caller's string is unchanged. The
// order of the two stages matters: known placeholders are filled first, and the clean-up then
// removes what no key matched.
QString ErrorCodeMessages::interpolate(QString text, const QMap<QString, QString>& meta) {
    // Keys are applied in the map's ascending order, and every occurrence of a placeholder is
    // replaced. With sec = 30, "Wait {sec} s" becomes "Wait 30 s". Each pass runs over the whole
    // text, including values put in by earlier passes.
    for (auto it = meta.cbegin(); it != meta.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    // Matches an opening brace, at least one character that is not a closing brace, and the
    // closing brace, so an empty "{}" is left as it is. Being static, the pattern is set up once
    // and reused by later calls.
    static const QRegularExpression leftover(QStringLiteral("\\{[^}]+\\}"));
    // Running this before the loop would delete the placeholders before they could be filled. The
    // spaces around a removed group stay: "Wait {sec} s" without a value for sec becomes "Wait  s"
    // with two spaces.
    text.remove(leftover);
    return text;
}

// Counts distinct codes, not array rows, because the table has already merged duplicates.
int ErrorCodeMessages::codeCount() { return codeTable().size(); }
int ErrorCodeMessages::verbCount() { return verbTable().size(); }
// Tests for an exact row only. "kvr.node.expired" gives false here, although localize() still
// finds a text for it through the verb "expired".
bool ErrorCodeMessages::hasCode(const QString& code) { return codeTable().contains(code); }

}  // namespace net
