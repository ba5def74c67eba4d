#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::update {

// Standard base64 (with or without "=" padding; white space is skipped). Nothing for other text.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

// Whether `signature` (64 bytes, base64) is a valid Ed25519 signature of `message` under
// `publicKey` (32 bytes, base64). Any malformed input answers false.
bool verifyEd25519(std::string_view message, std::string_view signatureBase64, std::string_view publicKeyBase64);

// Whether `publicKeyBase64` decodes to a usable Ed25519 public key.
bool isValidEd25519PublicKey(std::string_view publicKeyBase64);

}  // namespace platform::update
