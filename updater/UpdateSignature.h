// Checks on what the update server sends: the Ed25519 signature of the
// version list and the SHA-256 digest of each file.
//
// The server serves, beside the list, a detached signature of the list's
// whole body at the list's path + ".sig": the 64 bytes of an Ed25519
// signature (RFC 8032) written as 128 hexadecimal digits, spaces and line
// ends around them allowed. The program carries the matching public key as
// a setting of its build (64 hexadecimal digits); scripts/sign-update-list
// makes keys and signatures.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// Bytes of hexadecimal text (either case; spaces and line ends around it
// ignored); nullopt for anything else, or when the count of bytes is not
// Size (0: any count).
std::optional<std::string> DecodeHex(const std::string& Text, std::size_t Size = 0);
// Lower-case hexadecimal text of Bytes.
std::string EncodeHex(const std::string& Bytes);

enum class TSignatureCheck {
  Valid,
  NoKey,      // the build carries no usable public key
  Missing,    // no signature came
  Malformed,  // it is not 128 hexadecimal digits
  Mismatch,   // it does not belong to this body and key
};

// Checks SignatureText (as served) over Body with the public key given as
// hexadecimal text.
TSignatureCheck CheckListSignature(const std::string& PublicKeyHex, const std::string& Body,
                                   const std::string& SignatureText);
// What a check found, for a person ("its signature is missing").
std::string SignatureProblem(TSignatureCheck Check);

// SHA-256 over data fed in pieces.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(const char* Data, std::size_t Size);
  // The 32 bytes of the digest; the object is reset afterwards.
  std::string Digest();

 private:
  struct Context;
  std::unique_ptr<Context> FContext;
};
