#pragma once

#include <map>
#include <string>

// One approval code as the code manager holds it.
enum AuthCodeType : int {
    StaticAuthCode = 1, // the venue's code, any number of uses
    OneTimeAuthCode = 2, // replaced by a fresh one once used
};

struct AuthCodeInfo
{
    std::string code;
    int type = 0; // AuthCodeType
    int can_use_num = 0; // uses left; -1 unlimited
    int code_state = 0;
};

using AuthCodeMap = std::map<std::string, AuthCodeInfo>;

// The rows of table `approval_auth_code`. Codes go into statements only as quoted literals.
class ApprovalAuthCodeDbMgr
{
public:
    // False without a venue id, or when the table holds the code already.
    bool AddAuthCode(const std::string &code, int type, int can_use_num);
    bool AddAuthCode(const AuthCodeInfo &info);
    // False when the table does not hold the code.
    bool DelAuthCode(const std::string &code);
    // Every row, as held codes (code_state 0); a code already held is kept as it is.
    void GetAllAuthCode(AuthCodeMap &codes);
    // The code of the first row of type 1; empty when there is none.
    std::string GetStaticAuthCode();
    // The uses left, written locally only (no cloud copy).
    bool UpdateCanUseNum(const AuthCodeInfo &info);
};
