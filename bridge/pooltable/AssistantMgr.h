#pragma once

#include "services/HttpMgr.h"
#include "services/Singleton.h"

#include <QJsonObject>
#include <QString>

#include <string>
#include <utility>
#include <vector>

// The approvals behind removing an assistant from a running order: by code (approved at once)
// or by a request that the approval service reviews. Each is a row of `auth_approval_list` and
// a report to the service. The handlers fill the reply and run inside the caller's transaction;
// what they report to the service is handed back and sent only once the caller has committed.
class AssistantMgr : public Singleton<AssistantMgr>
{
    friend class Singleton<AssistantMgr>;

public:
    // Form posts to the approval service, sent after the commit.
    using Posts = std::vector<std::pair<std::string, HttpTextMap>>;

    ~AssistantMgr() override = default;

    void handleApproval(const QJsonObject &oReqData, QJsonObject &reply, Posts &posts);
    // Records the use of an approval code for an assistant's order. Refused: the row is not
    // written and the code is not used.
    void handleUseAuthCode(const QJsonObject &oReqData, QJsonObject &reply, Posts &posts);
    void GetApprovalRecordList(const QJsonObject &oReqData, QJsonObject &reply);
    // Withdraws a pending request (state 1 → 4).
    void handleUpdateApprovalState(const QJsonObject &oReqData, QJsonObject &reply);
    // Stores the service's review of a pending request (state 1 → 2, 3 or 4). removeRecordId gets
    // the assistant record to remove when the request was approved, 0 otherwise.
    void handleUpdateApprovalsDb(const QJsonObject &oReqData, QJsonObject &reply, qint64 *removeRecordId);
    // The held codes, for an administrator only.
    void handleGetAllAuthCode(const QJsonObject &oReqData, QJsonObject &reply);
    void handleChangeLibraryCode(const QJsonObject &oReqData, QJsonObject &reply);

    bool hasPendingApproval(const QString &assistantId);

    static void send(const Posts &posts);

private:
    AssistantMgr() = default;
};
