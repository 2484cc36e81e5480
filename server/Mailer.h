// Outgoing mail of the course service: every mail is written to the outbox folder (one
// .eml file each); when an SMTP relay is configured it is also handed to that relay
// (plain SMTP, no authentication: a relay on the operator's own network).
#pragma once

#include <mutex>
#include <string>

namespace tamvik::server {

class Mailer {
public:
    Mailer(std::string outboxDir, std::string from, std::string smtpRelay = {});
    // Throws std::runtime_error when the mail cannot be stored or relayed.
    void send(const std::string& to, const std::string& subject, const std::string& body);

private:
    void relay(const std::string& to, const std::string& message);
    std::string outbox_;
    std::string from_;
    std::string relay_; // host:port, empty for none
    std::mutex mutex_;
    unsigned serial_ = 0;
};

} // namespace tamvik::server
