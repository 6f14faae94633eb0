// Certificates made at test time: a throw-away certificate authority and server certificates it
// signs for chosen host names and addresses, all as PEM text. Any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qm::test {

struct TestIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
};

class TestAuthority {
 public:
  explicit TestAuthority(const std::string& commonName);
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's own certificate, to be trusted by the client under test.
  const std::string& certificatePem() const { return certificatePem_; }
  // A server certificate for the given DNS names and IP addresses (subjectAltName), valid now.
  TestIdentity issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string certificatePem_;
};

}  // namespace qm::test
