#pragma once

// Hearing of other machines' saves: the notice channel of the role and the connection that listens on it.

#include <functional>
#include <memory>
#include <string>

namespace brelt::postgres {

/// The channel on which a role's saves are announced: named after a digest of the role, so that
/// the name is a plain identifier whatever the role is called, and so that one person's machines
/// do not wake another's.
inline constexpr const char* noticeChannelStatement =
    "SELECT 'brelt_' || pg_catalog.md5(CURRENT_USER::pg_catalog.text)";
inline constexpr const char* notifyStatement =
    "SELECT pg_catalog.pg_notify('brelt_' || pg_catalog.md5(CURRENT_USER::pg_catalog.text), $1)";

/// The notice connection: a thread of its own that connects, listens on the role's channel and
/// calls the handler for every batch of notices of other clients (those not carrying `ownID`); a
/// lost connection is made again after a growing wait, and the handler is called each time the
/// connection listens, the first time too (notices may have been missed). Destroying it stops the thread and waits for
/// it.
class PostgresNoticeListener {
 public:
  PostgresNoticeListener(std::string connectionString, int connectSeconds, std::string ownID,
                         std::function<void()> handler);
  ~PostgresNoticeListener();
  PostgresNoticeListener(const PostgresNoticeListener&) = delete;
  PostgresNoticeListener& operator=(const PostgresNoticeListener&) = delete;

 private:
  class Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace brelt::postgres
