// Outgoing mail of the course service: every mail is written to the outbox folder (one
// .eml file each); when an SMTP relay is configured it is also handed to that relay
// (plain SMTP, no authentication: a relay on the operator's own network). With a relay
// the outbox can be left out (an empty outbox folder): then nothing is written to disk.
//
// Mails carry live reset tokens: keepOutboxClean() deletes the outbox's mails once they
// are older than a day (the tokens in them last 30 minutes), at once and then periodically.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tamvik::server {

class Mailer {
public:
    // outboxDir empty: no outbox (needs a relay; throws std::invalid_argument otherwise).
    Mailer(std::string outboxDir, std::string from, std::string smtpRelay = {});
    ~Mailer();
    Mailer(const Mailer&) = delete;
    Mailer& operator=(const Mailer&) = delete;

    // Throws std::runtime_error when the mail cannot be stored or relayed.
    void send(const std::string& to, const std::string& subject, const std::string& body);

    // Deletes the .eml files in `folder` last written more than maxAge ago; returns how
    // many. Files it cannot delete are reported through log (may be empty).
    static size_t deleteOldMails(const std::string& folder, std::chrono::seconds maxAge,
                                 const std::function<void(const std::string&)>& log = {});

    // Deletes old mails now and then every `period` until the mailer goes. The folder is
    // cleaned even without an outbox of this mailer's own (mails left by an earlier run).
    void keepOutboxClean(const std::string& folder, std::chrono::seconds maxAge, std::chrono::seconds period,
                         std::function<void(const std::string&)> log);

private:
    void relay(const std::string& to, const std::string& message);
    std::string outbox_;
    std::string from_;
    std::string relay_; // host:port, empty for none
    std::mutex mutex_;
    unsigned serial_ = 0;

    std::thread cleaner_;
    std::mutex cleanerMutex_;
    std::condition_variable cleanerWake_;
    bool stopping_ = false;
};

} // namespace tamvik::server
