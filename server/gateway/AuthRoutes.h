// The anonymous sign-in service under /auth/v1: signup (anonymous only), the refresh-token
// grant with rotation, the current user and sign-out, answering as the hosted auth service
// does. Access tokens are HS256 JWTs signed with the configured secret. Lives on the gateway loop.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "AddressLimiter.h"
#include "HttpTypes.h"
#include "PgPool.h"
#include "RelayConfig.h"
#include "RequestAuth.h"

namespace qm::gateway {

class AuthRoutes {
 public:
  // `signups` counts sign-ups per client address.
  AuthRoutes(PgPool& pool, const RelayConfig& config, const RequestAuth& auth, AddressLimiter& signups)
      : pool_(pool), config_(config), auth_(auth), signups_(signups) {}

  // Handles any /auth/v1/... request (the API key is already checked).
  boost::asio::awaitable<Response> handle(const Incoming& in);

 private:
  boost::asio::awaitable<Response> signup(const Incoming& in);
  boost::asio::awaitable<Response> refresh(const Incoming& in);
  boost::asio::awaitable<Response> user(const Request& req);
  boost::asio::awaitable<Response> logout(const Request& req);
  Response session(const Request& req, const std::string& userId, const std::string& sessionId,
                   const std::string& refreshToken, const std::string& createdAt, const std::string& lastSignIn,
                   const nlohmann::json& metadata) const;
  nlohmann::json userJson(const std::string& userId, const std::string& createdAt, const std::string& lastSignIn,
                          const nlohmann::json& metadata) const;
  Response error(const Request& req, http::status status, const std::string& code, const std::string& message) const;
  std::string issuer(const Request& req) const;

  PgPool& pool_;
  const RelayConfig& config_;
  const RequestAuth& auth_;
  AddressLimiter& signups_;
};

}  // namespace qm::gateway
