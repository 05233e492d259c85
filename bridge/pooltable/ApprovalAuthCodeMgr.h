#pragma once

#include "bridge/pooltable/ApprovalAuthCodeDbMgr.h"
#include "services/Singleton.h"

#include <memory>
#include <string>
#include <vector>

// The approval codes that authorise removing an assistant on the spot: the venue's static code
// (any number of uses, changeable) and a pool of fifty one-time codes, each replaced by a fresh
// one as soon as it is used. Held in memory, stored in `approval_auth_code` and reported to the
// approval service (fire-and-forget). Created at start-up, GUI thread only.
class ApprovalAuthCodeMgr : public Singleton<ApprovalAuthCodeMgr>
{
    friend class Singleton<ApprovalAuthCodeMgr>;

public:
    ~ApprovalAuthCodeMgr() override;

    // Consumes one use of a code; error gets the refusal text.
    bool UseAuthCode(const std::string &code, std::string &error);
    // Replaces the static code; error gets the refusal text.
    bool ChangeStaticCode(const std::string &code, std::string &error);
    bool IsAuthCodeUsable(const std::string &code);
    AuthCodeInfo *GetAuthCodeInfo(const std::string &code);
    const AuthCodeMap &GetAuthCodeMap() const { return m_codes; }
    bool AddAuthCode(AuthCodeInfo info);
    // `length` characters of "123456789" from the system's secure random source, retried
    // against the held codes.
    std::string GenerateAuthCode(int length);
    void AddWebAuthCodeList(std::vector<AuthCodeInfo> list);
    void UpdateWebAuthCodeList(std::vector<AuthCodeInfo> list);

    // Reads the held codes and the static code again from the table, without seeding: after a
    // transaction that used or changed codes was rolled back, memory follows the table again.
    void Init();
    // The start-up: the held codes from the table; an empty table is seeded with the static
    // code and fifty one-time codes, a table short of codes is topped up to fifty-one.
    void Start();

    // Six decimal digits.
    static bool CheckCodeFormat(const std::string &code);
    // The static code a first start stores: the setting "staticCode" of section "APPROVAL",
    // shipped as "402715"; a setting that is no valid code falls back to that.
    static std::string defaultStaticCode();

    static constexpr int kOneTimeCodes = 50;

private:
    ApprovalAuthCodeMgr();
    void InitAuthCodes();
    void ReplaceUsedAuthCode(const std::string &code);

    AuthCodeMap m_codes;
    std::string m_staticCode;
    std::unique_ptr<ApprovalAuthCodeDbMgr> m_pDbMgr;
};
