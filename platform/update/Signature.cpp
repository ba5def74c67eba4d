/*
 * Decodes and encodes standard base64 with OpenSSL's block coder, and checks Ed25519 signatures of
 * a message against a raw public key. Both the key check and the verification build the key
 * through publicKeyFrom, which decodes the base64 text and wraps the raw bytes in an EVP_PKEY
 * freed by its deleter. Verification also decodes the signature and then runs a one-shot digest
 * verify over the whole message.
 */
#include "platform/update/Signature.h"

#include <openssl/evp.h>

#include <cctype>
#include <memory>

namespace platform::update {

namespace {

// Raw Ed25519 sizes; any other decoded length is refused before OpenSSL sees it.
constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Null for bad base64, a key that is not 32 bytes, or a key OpenSSL will not build.
std::unique_ptr<EVP_PKEY, KeyDeleter> publicKeyFrom(std::string_view base64) {
    const auto raw = decodeBase64(base64);
    if (!raw || raw->size() != kPublicKeyBytes) return nullptr;
    return std::unique_ptr<EVP_PKEY, KeyDeleter>(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return std::nullopt;
        compact.push_back(c);
    }
    size_t padding = 0;
    while (!compact.empty() && compact.back() == '=') {
        compact.pop_back();
        ++padding;
    }
    // A length of 4n+1 characters cannot carry whole bytes, and "=" may only end the text: "YQ=a"
    // and "Y" both fail here.
    if (padding > 2 || compact.find('=') != std::string::npos || compact.size() % 4 == 1) return std::nullopt;
    const size_t dataLength = compact.size();
    while (compact.size() % 4 != 0) compact.push_back('=');
    std::string out(compact.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(compact.data()),
                                        static_cast<int>(compact.size()));
    if (written < 0) return std::nullopt;
    // The block decoder counts padding as zero bytes; the real length follows from the characters.
    out.resize(dataLength * 3 / 4);
    return out;
}

std::string encodeBase64(std::string_view bytes) {
    // EVP_EncodeBlock writes a closing NUL; for 5 bytes, 4 * 7 / 3 rounds to 8 characters plus 1,
    // and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

bool isValidEd25519PublicKey(std::string_view publicKeyBase64) { return publicKeyFrom(publicKeyBase64) != nullptr; }

bool verifyEd25519(std::string_view message, std::string_view signatureBase64, std::string_view publicKeyBase64) {
    const auto key = publicKeyFrom(publicKeyBase64);
    const auto signature = decodeBase64(signatureBase64);
    if (!key || !signature || signature->size() != kSignatureBytes) return false;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
    // No digest is named, because Ed25519 signs the message itself; this is also why verification
    // must be one-shot.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace platform::update
