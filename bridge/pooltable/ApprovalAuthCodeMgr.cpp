/*
 * Manages the approval codes in three places: a map in memory, the local table and the approval
 * service. Start-up loads the table and fills the pool, and every new code passes through
 * `AddAuthCode`, which updates all three. Using up a one-time code or changing the static one
 * retires the old entry first and then adds its successor. `m_staticCode` has to name an entry of
 * the map, because the static code is looked up there before it is changed.
 */
#include "bridge/pooltable/ApprovalAuthCodeMgr.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "services/HttpMgr.h"
#include "services/ProcessLog.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

constexpr int kCodeLength = 6;
constexpr int kMaxRedraws = 1000;
// Has to satisfy `CheckCodeFormat` itself, since `defaultStaticCode` returns it unchecked.
const char kShippedStaticCode[] = "402715";

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

ApprovalAuthCodeMgr::ApprovalAuthCodeMgr()
    : m_pDbMgr(std::make_unique<ApprovalAuthCodeDbMgr>())
{
    QLOG_INFO() << "ApprovalAuthCodeMgr::ApprovalAuthCodeMgr()";
    Start();
}

// The top-up loop counts up to and including fifty: with 48 codes held, n takes 48, 49 and 50, so
// three codes are added and 51 are held.
void ApprovalAuthCodeMgr::Start()
{
    Init();
    if (m_codes.empty()) {
        InitAuthCodes();
        return;
    }
    // A pool that lost codes is topped up to the static code and fifty one-time codes.
    if (int(m_codes.size()) < kOneTimeCodes)
        for (int n = int(m_codes.size()); n <= kOneTimeCodes; ++n)
            AddAuthCode({ GenerateAuthCode(kCodeLength), OneTimeAuthCode, 1, 0 });
}

ApprovalAuthCodeMgr::~ApprovalAuthCodeMgr() = default;

void ApprovalAuthCodeMgr::Init()
{
    // Clearing comes first because `GetAllAuthCode` skips codes already in the map. Without it,
    // counts changed before a rollback would survive the reload.
    m_codes.clear();
    m_pDbMgr->GetAllAuthCode(m_codes);
    m_staticCode = m_pDbMgr->GetStaticAuthCode();
}

std::string ApprovalAuthCodeMgr::defaultStaticCode()
{
    const std::string configured = Ini::EasyIni(Ini::EasyIni::configPath(), 0)
                                       .value(QStringLiteral("APPROVAL"), QStringLiteral("staticCode"))
                                       .toString()
                                       .toStdString();
    return CheckCodeFormat(configured) ? configured : std::string(kShippedStaticCode);
}

void ApprovalAuthCodeMgr::InitAuthCodes()
{
    m_staticCode = defaultStaticCode();
    // The static code is added before the one-time codes are drawn, so the draw sees it among the
    // held codes and avoids it.
    AddAuthCode({ m_staticCode, StaticAuthCode, -1, 0 });
    for (int i = 0; i < kOneTimeCodes; ++i)
        AddAuthCode({ GenerateAuthCode(kCodeLength), OneTimeAuthCode, 1, 0 });
}

std::string ApprovalAuthCodeMgr::GenerateAuthCode(int length)
{
    // Nine digits without 0, so six places give 9^6 = 531441 codes. Against some fifty held ones a
    // redraw is rare.
    static const char digits[] = "123456789";
    QRandomGenerator *random = QRandomGenerator::system();
    std::string code;
    for (int attempt = 0; attempt <= kMaxRedraws; ++attempt) {
        code.clear();
        for (int i = 0; i < length; ++i)
            code += digits[random->bounded(9)];
        if (!m_codes.count(code))
            break;
    }
    return code;
}

// `emplace` leaves an existing entry untouched. The result is that of the table alone. Without a
// venue id the report is skipped and the table refuses the row, so the code is held in memory
// only.
bool ApprovalAuthCodeMgr::AddAuthCode(AuthCodeInfo info)
{
    m_codes.emplace(info.code, info);
    AddWebAuthCodeList({ info });
    return m_pDbMgr->AddAuthCode(info);
}

bool ApprovalAuthCodeMgr::IsAuthCodeUsable(const std::string &code)
{
    const AuthCodeInfo *info = GetAuthCodeInfo(code);
    // Only 0 blocks a code; the -1 of an unlimited one counts as usable.
    return info && info->can_use_num != 0;
}

// The pointer leads into the map and is valid only until that entry is erased or the map is
// cleared.
AuthCodeInfo *ApprovalAuthCodeMgr::GetAuthCodeInfo(const std::string &code)
{
    auto found = m_codes.find(code);
    return found == m_codes.end() ? nullptr : &found->second;
}

bool ApprovalAuthCodeMgr::UseAuthCode(const std::string &code, std::string &error)
{
    // A used one-time code has been erased from the map, so it gets the same refusal as a code
    // that was never held.
    if (!IsAuthCodeUsable(code)) {
        error = "该注册码已被使用";
        return false;
    }
    // The static code has no count to lower, so nothing is written or reported for it here.
    if (code == m_staticCode)
        return true;
    AuthCodeInfo *info = GetAuthCodeInfo(code);
    if (!info) {
        QLOG_ERROR() << "ApprovalAuthCodeMgr::UseAuthCode error: GetAuthCodeInfo error";
        return false;
    }
    // A one-time code goes from 1 to 0 and is replaced below. A code with 3 uses would go to 2 and
    // only have its row updated.
    if (info->can_use_num > 0)
        --info->can_use_num;
    if (info->can_use_num != 0)
        return m_pDbMgr->UpdateCanUseNum(*info);
    // Must come before the replacement, which erases the entry `info` points to.
    UpdateWebAuthCodeList({ *info });
    ReplaceUsedAuthCode(code);
    return true;
}

void ApprovalAuthCodeMgr::ReplaceUsedAuthCode(const std::string &code)
{
    m_pDbMgr->DelAuthCode(code);
    m_codes.erase(code);
    AddAuthCode({ GenerateAuthCode(kCodeLength), OneTimeAuthCode, 1, 0 });
}

bool ApprovalAuthCodeMgr::CheckCodeFormat(const std::string &code)
{
    // A chosen code may contain 0, which generated codes do not.
    static const QRegularExpression format(QStringLiteral("^\\d{6}$"));
    return format.match(text(code)).hasMatch();
}

bool ApprovalAuthCodeMgr::ChangeStaticCode(const std::string &code, std::string &error)
{
    if (!CheckCodeFormat(code)) {
        error = "授权码不符合规则，请输入数字";
        return false;
    }
    const AuthCodeInfo *old = GetAuthCodeInfo(m_staticCode);
    if (m_staticCode.empty() || !old) {
        error = "未找到静态码信息";
        return false;
    }
    // A code that is held already (a one-time code) cannot also become the static code: its row
    // would stay the one-time code's and the change would be told as done.
    if (code != m_staticCode && m_codes.count(code)) {
        error = "授权码已存在";
        return false;
    }
    // A copy, because erasing the entry invalidates `old`. The old row also has to go before the
    // new one is added: if the same code is entered again, `AddAuthCode` would otherwise find it
    // in the table and refuse it.
    const AuthCodeInfo retired = *old;
    UpdateWebAuthCodeList({ retired });
    m_codes.erase(retired.code);
    m_pDbMgr->DelAuthCode(retired.code);
    m_staticCode = code;
    return AddAuthCode({ code, StaticAuthCode, -1, 0 });
}

void ApprovalAuthCodeMgr::AddWebAuthCodeList(std::vector<AuthCodeInfo> list)
{
    if (g_strStadiumId.toLongLong() == 0)
        return;
    // An empty list stands for all held codes.
    if (list.empty())
        for (const auto &held : m_codes)
            list.push_back(held.second);
    QJsonArray data;
    for (const AuthCodeInfo &info : list)
        data.append(QJsonObject { { QStringLiteral("code"), text(info.code) },
            { QStringLiteral("can_use_num"), QString::number(info.can_use_num) },
            { QStringLiteral("code_state"), QString::number(info.code_state) },
            { QStringLiteral("type"), QString::number(info.type) } });
    const QJsonObject body { { QStringLiteral("stadium_id"), g_strStadiumId },
        { QStringLiteral("data"), data } };
    HttpMgr::GetInstance().AsyncPostToWeb(WebApprovalUrl::g_strAddApprovalAuthCodeUrl,
        { { "authapproval", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString() } }, {});
}

void ApprovalAuthCodeMgr::UpdateWebAuthCodeList(std::vector<AuthCodeInfo> list)
{
    // Noted before the list is filled, as afterwards it no longer shows that all codes were meant.
    const bool every = list.empty();
    if (every)
        for (const auto &held : m_codes)
            list.push_back(held.second);
    for (const AuthCodeInfo &info : list) {
        HttpTextMap form { { "stadium_id", g_strStadiumId.toStdString() }, { "code", info.code } };
        // A used-up one-time code has 0 uses, so its form carries just the venue and the code. The
        // static code sends its -1.
        if (every || info.can_use_num > 0 || info.type == StaticAuthCode)
            form["can_use_num"] = std::to_string(info.can_use_num);
        HttpMgr::GetInstance().AsyncPostToWeb(WebApprovalUrl::g_strUpApprovalAuthCodeUrl, form, {});
    }
}
