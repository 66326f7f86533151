/*
 * Builds X.509 certificates in memory with GnuTLS and hands them out as PEM text. The CA's
 * constructor makes a key, signs its own certificate and writes it to a file; issue() then signs
 * each server certificate with that same key, so the CA object must outlive its calls. Both go
 * through Fill for the common fields, then add their own extensions and sign last, since the
 * signature covers what was set before it. GnuTLS errors become exceptions in Check, so handles
 * are held by owners that free them on the way out.
 */
#include "tests/support/TestCA.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <stdexcept>

#include "platform/ScopeGuard.h"

namespace {

// GnuTLS reports errors as negative codes; zero and positive results pass.
void Check(int r, const char* what) {
  if (r < 0) throw std::runtime_error(std::string("TestCA: ") + what + ": " + gnutls_strerror(r));
}

gnutls_x509_privkey_t NewKey() {
  gnutls_x509_privkey_t key = nullptr;
  Check(gnutls_x509_privkey_init(&key), "key");
  const int r = gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                             GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  // Nothing owns the key yet, so it is freed before Check throws.
  if (r < 0) gnutls_x509_privkey_deinit(key);
  Check(r, "generating a key");
  return key;
}

// The PEM text that export2 (one of GnuTLS's *_export2) makes of item.
template <typename Item>
std::string PemOf(int (*export2)(Item, gnutls_x509_crt_fmt_t, gnutls_datum_t*), Item item,
                  const char* what) {
  gnutls_datum_t out{};
  Check(export2(item, GNUTLS_X509_FMT_PEM, &out), what);
  std::string pem(reinterpret_cast<const char*>(out.data), out.size);
  // The export allocated this buffer, and the caller has to free it with GnuTLS's own function.
  gnutls_free(out.data);
  return pem;
}

std::string Pem(gnutls_x509_crt_t crt) {
  return PemOf(gnutls_x509_crt_export2, crt, "exporting a certificate");
}

std::string Pem(gnutls_x509_privkey_t key) {
  return PemOf(gnutls_x509_privkey_export2, key, "exporting a key");
}

struct Crt {
  gnutls_x509_crt_t crt = nullptr;
  Crt() { Check(gnutls_x509_crt_init(&crt), "certificate"); }
  ~Crt() { gnutls_x509_crt_deinit(crt); }
  Crt(const Crt&) = delete;
  Crt& operator=(const Crt&) = delete;
};

// What every certificate here has: version 3, a serial, the validity, the
// subject's name and key and the key's id.
void Fill(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key, const std::string& commonName,
          int serial, long validFrom = -3600, long validUntil = 2 * 86400) {
  Check(gnutls_x509_crt_set_version(crt, 3), "version");
  // The serial's low 16 bits follow a fixed 0x01, which keeps the number positive and nonzero: 0
  // gives 01 00 00, and 258 gives 01 01 02.
  const unsigned char serialBytes[] = {0x01, static_cast<unsigned char>(serial >> 8),
                                       static_cast<unsigned char>(serial)};
  Check(gnutls_x509_crt_set_serial(crt, serialBytes, sizeof serialBytes), "serial");
  const time_t now = std::time(nullptr);
  Check(gnutls_x509_crt_set_activation_time(crt, now + validFrom), "activation time");
  Check(gnutls_x509_crt_set_expiration_time(crt, now + validUntil), "expiration time");
  Check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, commonName.data(),
                                      static_cast<unsigned>(commonName.size())),
        "common name");
  Check(gnutls_x509_crt_set_key(crt, key), "public key");
  unsigned char id[64];
  // Goes in as the buffer's capacity and comes back as the id's length.
  size_t size = sizeof id;
  Check(gnutls_x509_crt_get_key_id(crt, 0, id, &size), "key id");
  Check(gnutls_x509_crt_set_subject_key_id(crt, id, size), "subject key id");
}

}  // namespace

struct TestCA::Keys {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t crt = nullptr;
  ~Keys() {
    if (crt) gnutls_x509_crt_deinit(crt);
    if (key) gnutls_x509_privkey_deinit(key);
  }
};

TestCA::TestCA(const std::string& commonName) : FKeys(new Keys) {
  // A constructor that throws gets no destructor call, so until Dismiss this guard is what frees
  // FKeys.
  TScopeGuard freeKeysOnFailure([this] { delete FKeys; });
  FKeys->key = NewKey();
  Check(gnutls_x509_crt_init(&FKeys->crt), "certificate");
  gnutls_x509_crt_t crt = FKeys->crt;
  Fill(crt, FKeys->key, commonName, 0);
  // 1 marks a CA, and -1 sets no limit on the path length.
  Check(gnutls_x509_crt_set_basic_constraints(crt, 1, -1), "basic constraints");
  Check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN),
        "key usage");
  // The certificate is passed as its own issuer, which makes it self-signed.
  Check(gnutls_x509_crt_sign2(crt, crt, FKeys->key, GNUTLS_DIG_SHA256, 0), "signing");
  FCaFile = FDir.file("ca.pem");
  WriteFileBytes(FCaFile, Pem(crt));
  freeKeysOnFailure.Dismiss();
}

TestCA::~TestCA() {
  delete FKeys;
}

TestCertificate TestCA::issue(const std::vector<std::string>& names, long validFrom,
                              long validUntil) {
  // Counted up before use, so issued serials start at 1 and the CA keeps 0.
  ++FIssued;
  gnutls_x509_privkey_t key = NewKey();
  // Frees the key when a later step throws as well as on return.
  struct KeyOwner {
    gnutls_x509_privkey_t key;
    ~KeyOwner() { gnutls_x509_privkey_deinit(key); }
  } owner{key};
  Crt leaf;
  gnutls_x509_crt_t crt = leaf.crt;
  // Without names the common name is "server" and no alternative name is added below.
  Fill(crt, key, names.empty() ? std::string("server") : names.front(), FIssued, validFrom,
       validUntil);
  Check(gnutls_x509_crt_set_basic_constraints(crt, 0, -1), "basic constraints");
  Check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage");
  Check(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "key purpose");
  for (const std::string& name : names) {
    unsigned char addr[16];
    if (inet_pton(AF_INET, name.c_str(), addr) == 1) {
      Check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, addr, 4,
                                                 GNUTLS_FSAN_APPEND),
            "address");
    } else if (inet_pton(AF_INET6, name.c_str(), addr) == 1) {
      Check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, addr, 16,
                                                 GNUTLS_FSAN_APPEND),
            "address");
    } else {
      Check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                 static_cast<unsigned>(name.size()),
                                                 GNUTLS_FSAN_APPEND),
            "host name");
    }
  }
  unsigned char id[64];
  size_t size = sizeof id;
  // The CA's subject key id becomes the leaf's authority key id, which lets a verifier match the
  // leaf to its issuer.
  Check(gnutls_x509_crt_get_subject_key_id(FKeys->crt, id, &size, nullptr), "CA key id");
  Check(gnutls_x509_crt_set_authority_key_id(crt, id, size), "authority key id");
  Check(gnutls_x509_crt_sign2(crt, FKeys->crt, FKeys->key, GNUTLS_DIG_SHA256, 0), "signing");

  // The PEM copies are made before the key and certificate handles are freed at return.
  TestCertificate out{Pem(crt), Pem(key)};
  return out;
}

TestCA& SharedTestCA() {
  static TestCA ca;
  return ca;
}

// Made once at the first call, which also creates the shared CA if needed; later calls return the
// same certificate.
const TestCertificate& LoopbackCertificate() {
  static const TestCertificate certificate = SharedTestCA().issue({"localhost", "127.0.0.1"});
  return certificate;
}
