// A certificate authority made afresh for a test: its key and self-signed
// certificate (as a PEM file in a private temporary folder), and the server
// certificates it signs. A client is made to trust it by its caFile(); the
// program itself trusts only the system's store.
//
//   TestCA ca;
//   TestCertificate server = ca.issue({"localhost", "127.0.0.1"});
//   dovecot.enableTls(server); ...
//   client.Socket.TrustFile = ca.caFile();
//
// Keys are ECDSA P-256, quick to make; certificates are valid from an hour
// ago for two days unless issue() is told otherwise.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// A server's certificate and its private key, in PEM form.
struct TestCertificate {
  std::string cert;
  std::string key;
};

class TestCA;

// One CA for the whole test program, made at its first use (making keys
// takes a moment), and a certificate it issued for the loopback address
// ("localhost" and "127.0.0.1").
TestCA& SharedTestCA();
const TestCertificate& LoopbackCertificate();

class TestCA {
 public:
  // A new key and a self-signed CA certificate with this common name.
  // Raises std::runtime_error with the library's reason.
  explicit TestCA(const std::string& commonName = "Norvane Test CA");
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  // The CA's certificate.
  const std::string& caFile() const { return FCaFile; }

  // A server certificate with a new key, signed by this CA, issued to
  // `names` (DNS names, or IPv4/IPv6 addresses, which go in as addresses),
  // valid from `validFrom` to `validUntil` seconds from now.
  TestCertificate issue(const std::vector<std::string>& names, long validFrom = -3600,
                        long validUntil = 2 * 86400);

 private:
  struct Keys;
  TempDir FDir;
  std::string FCaFile;
  Keys* FKeys;
  int FIssued = 0;
};
