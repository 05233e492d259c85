#include "services/RSAWrapperMgr.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <iostream>
#include <memory>
#include <vector>

namespace {

struct BioFree
{
    void operator()(BIO *bio) const { BIO_free_all(bio); }
};
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

std::string base64OneLine(const unsigned char *data, size_t length)
{
    std::unique_ptr<BIO, BioFree> chain(BIO_push(BIO_new(BIO_f_base64()), BIO_new(BIO_s_mem())));
    BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
    if (BIO_write(chain.get(), data, static_cast<int>(length)) != static_cast<int>(length)
        || BIO_flush(chain.get()) != 1)
        return {};
    char *text = nullptr;
    const long size = BIO_get_mem_data(BIO_next(chain.get()), &text);
    return size > 0 ? std::string(text, static_cast<size_t>(size)) : std::string();
}

} // namespace

std::string RSAWrapperMgr::lastErrorText()
{
    char buffer[256] = {};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    return buffer;
}

std::string RSAWrapperMgr::signSha256Base64(
    const std::string &text, const std::string &privateKeyPem, int digestNid)
{
    // Errors left by an earlier call must not be reported as this one's.
    ERR_clear_error();
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    if (!bio) {
        std::cerr << "Failed to create BIO for private key" << std::endl;
        return {};
    }
    // Reads the PKCS#1 and the PKCS#8 form; no password callback, so an encrypted key fails.
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    bio.reset();
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) {
        std::cerr << "Failed to read private key: " << (key ? std::string("not an RSA key") : lastErrorText())
                  << std::endl;
        return {};
    }
    const EVP_MD *digest = EVP_get_digestbynid(digestNid);
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!digest || !context || EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key.get()) != 1) {
        std::cerr << "Failed to compute hash" << std::endl;
        return {};
    }
    // PKCS#1 v1.5 padding is the RSA default: the signature covers the DigestInfo of the hash.
    size_t length = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    if (EVP_DigestSign(context.get(), nullptr, &length, bytes, text.size()) != 1) {
        std::cerr << "RSA_sign failed: " << lastErrorText() << std::endl;
        return {};
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, bytes, text.size()) != 1) {
        std::cerr << "RSA_sign failed: " << lastErrorText() << std::endl;
        return {};
    }
    return base64OneLine(signature.data(), length);
}
