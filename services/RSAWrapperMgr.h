#pragma once

#include "services/Singleton.h"

#include <string>

// SHA256withRSA signatures (PKCS#1 v1.5) under a PEM private key, as one line of Base64: the
// "sign" of every payment-service request. Keys in the PKCS#1 form ("BEGIN RSA PRIVATE KEY")
// and the unencrypted PKCS#8 form ("BEGIN PRIVATE KEY") sign alike. Nothing is kept between
// calls; a failure writes one line to the standard error stream (never the key) and answers
// the empty text.
class RSAWrapperMgr : public Singleton<RSAWrapperMgr>
{
    friend class Singleton<RSAWrapperMgr>;

public:
    ~RSAWrapperMgr() override = default;

    // digestNid names the digest (672, NID_sha256, for the payment service).
    std::string signSha256Base64(const std::string &text, const std::string &privateKeyPem, int digestNid);

    // OpenSSL's text for the oldest error queued on this thread, taken off the queue.
    static std::string lastErrorText();

private:
    RSAWrapperMgr() = default;
};
